/*
 * Checks LineLimiter, which lets up to five lines of one kind through in a 10 s window opened by
 * that kind's first line and counts the rest. admit() reports whether a line passes, when a
 * summary falls due, and any summary of a window that has just ended. take_ended() hands over the
 * counts of windows ended by a given time, and take_all() hands over those of open windows. A kind
 * is its level, target and format text together.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/line_limiter.hpp"

namespace tandrel::log {
namespace {

using namespace std::chrono_literals;
using Time = LineLimiter::time_point;

constexpr auto kTarget = "tandrel_app_lib::servers::dircon";
const LineKind kUnknownId{Level::Warn, kTarget, "Dircon: unknown message ID 0x{:02x}"};
const LineKind kConnected{Level::Info, kTarget, "Dircon: client connected from {}"};
const Time kStart = Time(1h);

// Builds the summary the limiter should give for a kind with count lines held back.
HeldBack held(const LineKind& kind, std::uint64_t count) {
  return {kind.level, std::string(kind.target), std::string(kind.format), count};
}

// How many of `count` lines, one every `gap` from kStart, pass.
std::size_t passing(LineLimiter& limiter, const LineKind& kind, int count, Time::duration gap) {
  std::size_t passed = 0;
  for (int i = 0; i < count; ++i) passed += limiter.admit(kind, kStart + i * gap).pass ? 1 : 0;
  return passed;
}

TEST(LineLimiter, FivePassInAWindowAndTheRestAreSummedUpOnceItEnds) {
  LineLimiter limiter;
  std::vector<bool> passed;
  std::vector<Time> due;
  for (int i = 0; i < 12; ++i) {
    auto admission = limiter.admit(kUnknownId, kStart + i * 100ms);
    passed.push_back(admission.pass);
    EXPECT_FALSE(admission.ended);
    if (admission.summary_due) due.push_back(*admission.summary_due);
  }
  EXPECT_EQ(passed, (std::vector<bool>{true, true, true, true, true, false, false, false, false, false, false, false}));
  // Only the first line held back arms the summary, for the end of the window that the first line opened.
  EXPECT_EQ(due, std::vector<Time>{kStart + 10s});
  // The window opened at kStart ends at exactly kStart + 10s: one nanosecond earlier nothing is
  // due, and once its summary is taken it is not given again.
  EXPECT_TRUE(limiter.take_ended(kStart + 10s - 1ns).empty());
  EXPECT_EQ(limiter.take_ended(kStart + 10s), std::vector<HeldBack>{held(kUnknownId, 7)});
  EXPECT_TRUE(limiter.take_ended(kStart + 20s).empty());
}

TEST(LineLimiter, TrafficOfFiveLinesAWindowOrLessIsNeverHeldBack) {
  struct Case {
    const char* name;
    int lines;
    Time::duration gap;
  };
  for (const auto& c : {Case{"five at once", 5, 0s}, Case{"one every two seconds for a minute", 30, 2s},
                        Case{"one a minute for an hour", 60, 1min}}) {
    LineLimiter limiter;
    // One line every two seconds still all pass: the lines at 0, 2, 4, 6 and 8 s fill a window,
    // and the line at 10 s opens the next.
    EXPECT_EQ(passing(limiter, kConnected, c.lines, c.gap), static_cast<std::size_t>(c.lines)) << c.name;
    EXPECT_TRUE(limiter.take_all().empty()) << c.name;
  }
}

TEST(LineLimiter, KindsAreCountedApart) {
  LineLimiter limiter;
  EXPECT_EQ(passing(limiter, kUnknownId, 100, 1ms), 5U);
  EXPECT_EQ(passing(limiter, kConnected, 5, 1ms), 5U);
  // The same text under another target is another kind.
  const LineKind other_server{Level::Warn, "tandrel_app_lib::servers::mywhoosh", kUnknownId.format};
  EXPECT_EQ(passing(limiter, other_server, 5, 1ms), 5U);
  // Only the first kind held lines back (100 sent, 5 passed), so only it gets a summary.
  EXPECT_EQ(limiter.take_ended(kStart + 10s), std::vector<HeldBack>{held(kUnknownId, 95)});
}

TEST(LineLimiter, TheFirstLineAfterTheWindowCarriesItsSummaryAndOpensTheNext) {
  LineLimiter limiter;
  passing(limiter, kConnected, 8, 1s);
  auto next = limiter.admit(kConnected, kStart + 12s);
  EXPECT_TRUE(next.pass);
  EXPECT_EQ(next.ended, held(kConnected, 3));
  // Written once: the window's timer, firing later, finds nothing left.
  EXPECT_TRUE(limiter.take_ended(kStart + 12s).empty());
  // The new window counts from its own first line.
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(limiter.admit(kConnected, kStart + 12s + i * 1s).pass);
  // The window opened at 12 s has already passed five lines, from 12 to 16 s, so the line at 21 s
  // is held; by 22 s that window has ended and a new one opens.
  EXPECT_FALSE(limiter.admit(kConnected, kStart + 21s).pass);
  EXPECT_TRUE(limiter.admit(kConnected, kStart + 22s).pass);
}

TEST(LineLimiter, WhatOpenWindowsHeldBackIsTakenWhenTheOwnerGoes) {
  LineLimiter limiter;
  passing(limiter, kUnknownId, 9, 1ms);
  passing(limiter, kConnected, 2, 1ms);
  // Nine lines leave four held back. The kind with two lines held none and gives no summary, and
  // taking empties the limiter.
  EXPECT_EQ(limiter.take_all(), std::vector<HeldBack>{held(kUnknownId, 4)});
  EXPECT_TRUE(limiter.take_all().empty());
}

TEST(LineLimiter, TheSummaryNamesTheKindAndItsCount) {
  EXPECT_EQ(held_back_text(held(kUnknownId, 1234)),
            "Not logged: 1234 more lines like \"Dircon: unknown message ID 0x{:02x}\" within 10 s");
}

}  // namespace
}  // namespace tandrel::log
