#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "runtime/random_start.hpp"

namespace tandrel::runtime {
namespace {

TEST(FirstReady, TakesTheFirstReadySourceFromARandomStartAndProbesEachAtMostOnce) {
  // All three ready: whichever is probed first wins, and over many rounds each gets its turn.
  std::set<std::size_t> winners;
  for (int round = 0; round < 300 && winners.size() < 3; ++round) {
    std::array<int, 3> probed{};
    const auto ready =
        first_ready([&] { return ++probed[0] > 0; }, [&] { return ++probed[1] > 0; }, [&] { return ++probed[2] > 0; });
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(probed[0] + probed[1] + probed[2], 1) << "nothing after the first ready source";
    winners.insert(*ready);
  }
  EXPECT_EQ(winners, (std::set<std::size_t>{0, 1, 2}));

  // Only the second is ready: every probe before it runs once, none after.
  for (int round = 0; round < 20; ++round) {
    std::vector<int> order;
    const auto ready = first_ready([&] { return order.push_back(0), false; }, [&] { return order.push_back(1), true; },
                                   [&] { return order.push_back(2), false; });
    EXPECT_EQ(ready, 1U);
    EXPECT_EQ(order.back(), 1);
    EXPECT_LE(order.size(), 3U);
  }

  // None ready: each probed exactly once.
  std::array<int, 2> probed{};
  EXPECT_EQ(first_ready([&] { return ++probed[0] < 0; }, [&] { return ++probed[1] < 0; }), std::nullopt);
  EXPECT_EQ(probed, (std::array<int, 2>{1, 1}));
}

}  // namespace
}  // namespace tandrel::runtime
