/*
 * Turns system_clock instants into UTC calendar dates and RFC 3339 text. Whole days come from
 * floor division of seconds by 86400, the civil date from utc_date_from_days, and the time of day
 * from the remainder. put_date_time writes the shared 19-character date-time prefix. The two
 * writers then add either a fixed six-digit fraction or a trimmed one, followed by the 'Z'.
 */
#include "util/utc_time.hpp"

namespace tandrel::util {
namespace {

using std::chrono::system_clock;

constexpr std::int64_t kSecondsPerDay = 86'400;

// Floor division, so instants before 1970 land on the right day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // Truncating division rounds toward zero, so step down once when there is a remainder and the
  // signs differ. floor_div(-1, 86400) gives 0, then -1, and in_day becomes 86399, that is
  // 23:59:59 on 1969-12-31.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Writes exactly width digits from right to left, padding with zeros; digits above width are
// dropped.
void put_digits(char* out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "YYYY-MM-DDTHH:MM:SS" into out[0..19).
void put_date_time(char* out, std::int64_t seconds) {
  std::int64_t days = floor_div(seconds, kSecondsPerDay);
  std::int64_t in_day = seconds - days * kSecondsPerDay;
  UtcDate date = utc_date_from_days(days);
  // Negative years print as 0000.
  put_digits(out, static_cast<std::uint64_t>(date.year < 0 ? 0 : date.year), 4);
  out[4] = '-';
  put_digits(out + 5, date.month, 2);
  out[7] = '-';
  put_digits(out + 8, date.day, 2);
  out[10] = 'T';
  put_digits(out + 11, static_cast<std::uint64_t>(in_day / 3600), 2);
  out[13] = ':';
  put_digits(out + 14, static_cast<std::uint64_t>(in_day / 60 % 60), 2);
  out[16] = ':';
  put_digits(out + 17, static_cast<std::uint64_t>(in_day % 60), 2);
}

}  // namespace

// Howard Hinnant's days-to-civil algorithm.
UtcDate utc_date_from_days(std::int64_t days) {
  // Traced for day 0: days 719468, era 4, doe 135080, yoe 369, doy 306, mp 10. That gives day 1,
  // month 1 and year 369 + 1600 + 1 = 1970.
  days += 719'468;
  const std::int64_t era = floor_div(days, 146'097);
  const auto doe = static_cast<std::uint64_t>(days - era * 146'097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const auto year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

UtcDate utc_date(system_clock::time_point time) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
  return utc_date_from_days(floor_div(seconds, kSecondsPerDay));
}

system_clock::time_point next_utc_midnight(system_clock::time_point time) {
  // Flooring to days and adding one means an instant exactly at midnight moves on to the next
  // midnight, not itself.
  auto day = std::chrono::floor<std::chrono::days>(time);
  return system_clock::time_point(day + std::chrono::days(1));
}

// Fills all 27 bytes of out and writes no terminating NUL.
void write_rfc3339_micros(system_clock::time_point time, char (&out)[kRfc3339MicrosLength]) {
  auto micros = std::chrono::floor<std::chrono::microseconds>(time).time_since_epoch().count();
  std::int64_t seconds = floor_div(micros, 1'000'000);
  put_date_time(out, seconds);
  out[19] = '.';
  put_digits(out + 20, static_cast<std::uint64_t>(micros - seconds * 1'000'000), 6);
  out[26] = 'Z';
}

std::size_t write_rfc3339_trimmed(std::int64_t seconds, std::uint32_t nanoseconds,
                                  char (&out)[kRfc3339TrimmedMaxLength]) {
  put_date_time(out, seconds);
  std::size_t length = 19;
  if (nanoseconds != 0) {
    int digits = 9;
    // Strips trailing zeros; the loop ends because nanoseconds is not zero here. 123400000 becomes
    // 1234 with 4 digits, giving ".1234".
    while (nanoseconds % 10 == 0) {
      nanoseconds /= 10;
      --digits;
    }
    out[length++] = '.';
    put_digits(out + length, nanoseconds, digits);
    length += static_cast<std::size_t>(digits);
  }
  out[length++] = 'Z';
  return length;
}

std::string rfc3339_trimmed(system_clock::time_point time) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  std::int64_t seconds = floor_div(nanos, 1'000'000'000);
  char out[kRfc3339TrimmedMaxLength];
  auto length = write_rfc3339_trimmed(seconds, static_cast<std::uint32_t>(nanos - seconds * 1'000'000'000), out);
  return std::string(out, length);
}

}  // namespace tandrel::util
