#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <nlohmann/json.hpp>

#include "servers/mywhoosh/waiting_controls.hpp"

namespace tandrel::servers {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr WaitingControls::time_point kStart{std::chrono::hours(1)};

std::vector<json> drain(WaitingControls& waiting) {
  std::vector<json> out;
  while (auto control = waiting.pop()) out.push_back(std::move(*control));
  return out;
}

// Sound behaviour: a control waits at most 5 s for a client, so a stale U-turn or Stop never fires
// when the game connects minutes later.
TEST(WaitingControls, ControlsOlderThanFiveSecondsAreDroppedTheRestKeepTheirOrder) {
  WaitingControls waiting;
  ASSERT_TRUE(waiting.add({{"UTurn", "true"}}, kStart, kStart));
  ASSERT_TRUE(waiting.add({{"GearShifting", "1"}}, kStart + 1s, kStart + 1s));
  ASSERT_TRUE(waiting.add({{"GearShifting", "-1"}}, kStart + 2s, kStart + 2s));
  EXPECT_EQ(waiting.drop_stale(kStart + 5s), 0U);  // exactly 5 s old still counts as fresh
  EXPECT_EQ(waiting.drop_stale(kStart + 6s + 1ms), 2U);
  EXPECT_EQ(drain(waiting), (std::vector<json>{{{"GearShifting", "-1"}}}));
}

TEST(WaitingControls, ThirtyTwoFreshControlsWaitAndAFurtherOneIsRefusedUntilOthersGoStale) {
  WaitingControls waiting;
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(waiting.add(i, kStart, kStart + 1s));
  EXPECT_FALSE(waiting.add(32, kStart + 1s, kStart + 1s));
  EXPECT_EQ(waiting.size(), 32U);
  // Once the first ones are stale they make room.
  EXPECT_TRUE(waiting.add(33, kStart + 6s, kStart + 6s));
  EXPECT_EQ(drain(waiting), (std::vector<json>{33}));
}

}  // namespace
}  // namespace tandrel::servers
