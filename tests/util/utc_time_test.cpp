/*
 * Checks the UTC time helpers. rfc3339_trimmed writes only the fraction digits it needs.
 * daily_log_file_name and next_utc_midnight both change at UTC midnight, including across a leap
 * day and a year end.
 */
#include <gtest/gtest.h>

#include "log/log_directory.hpp"
#include "support/driven_wall_clock.hpp"
#include "util/utc_time.hpp"

using namespace std::chrono;
using tandrel::test::utc;

TEST(UtcTime, CrashTimeWritesOnlyTheFractionDigitsItNeeds) {
  struct Case {
    std::int64_t nanos;
    const char* text;
  };
  const Case cases[] = {
      {0, "2026-03-27T08:15:02Z"},
      {123'400'000, "2026-03-27T08:15:02.1234Z"},
      {1, "2026-03-27T08:15:02.000000001Z"},
      {999'999'999, "2026-03-27T08:15:02.999999999Z"},
  };
  // 123'400'000 ns is 0.1234 s, so trailing zeros drop from the nine-digit fraction. Zero
  // nanoseconds drops the fraction and its point entirely.
  for (const auto& c : cases) {
    EXPECT_EQ(tandrel::util::rfc3339_trimmed(utc(2026, 3, 27, 8, 15, 2) + nanoseconds(c.nanos)), c.text);
  }
}

TEST(UtcTime, DailyFileNameAndMidnightFollowTheUtcDay) {
  struct Case {
    system_clock::time_point time;
    const char* name;
    system_clock::time_point next_midnight;
  };
  const Case cases[] = {
      {utc(2026, 3, 27, 23, 59, 59, 999999), "tandrel.log.2026-03-27", utc(2026, 3, 28, 0, 0, 0)},
      {utc(2026, 3, 28, 0, 0, 0), "tandrel.log.2026-03-28", utc(2026, 3, 29, 0, 0, 0)},
      {utc(2024, 2, 29, 12, 0, 0), "tandrel.log.2024-02-29", utc(2024, 3, 1, 0, 0, 0)},
      {utc(2026, 12, 31, 1, 0, 0), "tandrel.log.2026-12-31", utc(2027, 1, 1, 0, 0, 0)},
  };
  // A time just before midnight still belongs to the 27th. A time exactly at midnight starts the
  // new day, and its next midnight is a full day later.
  for (const auto& c : cases) {
    EXPECT_EQ(tandrel::log::daily_log_file_name(c.time), c.name);
    EXPECT_EQ(tandrel::util::next_utc_midnight(c.time), c.next_midnight) << c.name;
  }
}
