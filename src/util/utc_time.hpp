#pragma once
// UTC calendar arithmetic and the time stamps of log lines and crash reports. The writers fill
// caller-owned buffers and never allocate, so the fatal-signal path can use them too.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tandrel::util {

struct UtcDate {
  int year;
  unsigned month;
  unsigned day;
};

// Civil date of a count of days since 1970-01-01.
UtcDate utc_date_from_days(std::int64_t days);
UtcDate utc_date(std::chrono::system_clock::time_point time);

// The first UTC midnight strictly after `time`.
std::chrono::system_clock::time_point next_utc_midnight(std::chrono::system_clock::time_point time);

// "2026-03-27T08:15:02.123456Z": always six fractional digits.
inline constexpr std::size_t kRfc3339MicrosLength = 27;
void write_rfc3339_micros(std::chrono::system_clock::time_point time, char (&out)[kRfc3339MicrosLength]);

// "2026-03-27T08:15:02.1234Z": as many fractional digits as the value needs (at most nine, none when
// the fraction is zero). Returns the length written; `out` has room for the longest form.
inline constexpr std::size_t kRfc3339TrimmedMaxLength = 30;
std::size_t write_rfc3339_trimmed(std::int64_t seconds, std::uint32_t nanoseconds,
                                  char (&out)[kRfc3339TrimmedMaxLength]);
std::string rfc3339_trimmed(std::chrono::system_clock::time_point time);

}  // namespace tandrel::util
