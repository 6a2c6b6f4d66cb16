/*
 * Tests how PeerLog holds back a flood of lines from one peer. The logger runs on the driven
 * executor and clock, so its window timer fires only when the test advances time. Output is read
 * through the fresh log capture, and `flood` writes twelve warnings before letting the driven
 * executor settle. The tests cover the summary at the end of a window, the flush when the last
 * owner is released, and lines the level filter drops.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ble/support/driven.hpp"
#include "servers/peer_log.hpp"
#include "support/log_capture.hpp"

namespace tandrel::servers {
namespace {

using namespace std::chrono_literals;
using tandrel::test::LogRecord;

constexpr auto kTarget = "tandrel_app_lib::servers::dircon";
// The summary quotes the format string, not a formatted line, and 7 is 12 written minus 5 passed.
const std::string kSummary = R"(Not logged: 7 more lines like "Dircon: unknown message ID 0x{:02x}" within 10 s)";

struct PeerLogTest : ::testing::Test {
  tandrel::test::LogCapture& capture = tandrel::test::LogCapture::fresh();
  ble::testing::Driven driven;
  // Built on the driven executor and clock, so the window's timer only moves when the test
  // advances `driven`.
  std::shared_ptr<PeerLog> lines = PeerLog::create(driven.context.get_executor(), driven.clock);

  void flood(int count) {
    for (int i = 0; i < count; ++i) lines->warn(kTarget, "Dircon: unknown message ID 0x{:02x}", i);
    driven.settle();
  }
};

TEST_F(PeerLogTest, AFloodThatStopsIsSummedUpWhenItsWindowEnds) {
  flood(12);
  auto passed = capture.take();
  ASSERT_EQ(passed.size(), 5U);
  // The last line passed is i = 4, so the first five lines of the flood are written and the other
  // seven only counted.
  EXPECT_EQ(passed.back(), (LogRecord{log::Level::Warn, kTarget, "Dircon: unknown message ID 0x04"}));
  // No further line comes: the window's own timer writes the summary, at the lines' level.
  driven.advance(std::chrono::milliseconds(10s) - 1ms);
  EXPECT_TRUE(capture.take().empty());
  driven.advance(1ms);
  EXPECT_EQ(capture.take(), std::vector<LogRecord>{(LogRecord{log::Level::Warn, kTarget, kSummary})});
  // A whole minute later nothing more appears: once the summary is written, no new window is open.
  driven.advance(1min);
  EXPECT_TRUE(capture.take().empty());
}

TEST_F(PeerLogTest, WhatIsHeldBackIsWrittenAtOnceWhenTheLastOwnerLetsGo) {
  flood(12);
  capture.take();
  // Dropping the only shared pointer writes the summary at once, without any clock advance.
  lines.reset();
  EXPECT_EQ(capture.take(), std::vector<LogRecord>{(LogRecord{log::Level::Warn, kTarget, kSummary})});
  // Its timer has ended too: nothing is left waiting on the clock or the executor.
  driven.settle();
  EXPECT_EQ(driven.clock->sleepers(), 0U);
  EXPECT_EQ(driven.context.poll(), 0U);
  EXPECT_TRUE(driven.context.stopped());
}

TEST_F(PeerLogTest, LinesTheFilterDropsAreNotCounted) {
  // Capturing from Info up means the debug lines below never pass the filter, so no window is
  // opened or summed up for them, even 20 s on.
  capture.record_from(log::Level::Info);
  for (int i = 0; i < 20; ++i) lines->debug(kTarget, "Dircon RX: msg=0x{:02x} seq={} len={}", 0x08, i, 0);
  driven.advance(std::chrono::milliseconds(20s));
  EXPECT_TRUE(capture.take().empty());
}

}  // namespace
}  // namespace tandrel::servers
