/*
 * Checks how write_trainer applies a WritePolicy on a driven clock: a time limit applies only when
 * the policy holds one, and a failure counter is updated only when the caller passes a pointer to
 * it. answer_after supplies the trainer call, giving a chosen outcome after a chosen simulated
 * delay, so elapsed time and results can be compared exactly.
 */
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ble/devices/trainer_write.hpp"
#include "ble/support/driven.hpp"

namespace tandrel::ble {
namespace {

using namespace std::chrono_literals;
using testing::Driven;

// A trainer call that answers `outcome` after `delay`.
runtime::Task<TrainerOutcome> answer_after(std::shared_ptr<runtime::Clock> clock, std::chrono::milliseconds delay,
                                           TrainerOutcome outcome) {
  // Sleeping on the driven clock makes the delay exact simulated time, which elapsed_since then
  // measures to the millisecond.
  co_await clock->sleep(delay);
  co_return outcome;
}

TEST(TrainerWrite, OnlyACallerWithATimeLimitGivesUpOnASlowTrainer) {
  struct Case {
    const char* name;
    std::optional<std::chrono::seconds> limit;
    std::chrono::milliseconds answer_after;
    bool succeeds;
    std::chrono::milliseconds taken;
  };
  // Without a limit the call waits the whole 30 s; with 5 s a 4900 ms answer gets through, and a
  // 30 s one is abandoned at exactly 5 s.
  for (const auto& c : {Case{"no limit, slow answer", std::nullopt, 30s, true, 30s},
                        Case{"answer within the limit", 5s, 4900ms, true, 4900ms},
                        Case{"no answer within the limit", 5s, 30s, false, 5s}}) {
    SCOPED_TRACE(c.name);
    Driven driven;
    WritePolicy policy;
    if (c.limit) policy.time_limit = WriteTimeLimit{driven.clock.get(), *c.limit};
    const auto start = driven.clock->now();
    const auto result = driven.run(write_trainer(policy, answer_after(driven.clock, c.answer_after, {})));
    EXPECT_EQ(result.has_value(), c.succeeds);
    if (!c.succeeds) {
      EXPECT_EQ(result.error().text, "no answer within 5 s");
    }
    EXPECT_EQ(driven.elapsed_since(start), c.taken);
  }
}

TEST(TrainerWrite, FailuresCountOnlyForACallerThatCountsAndNeverForARefusal) {
  struct Case {
    const char* name;
    TrainerOutcome outcome;
    bool counts;
    std::uint32_t count_after;  // from 2
    bool counted;
  };
  const auto failed = std::unexpected(BleError::write_failed("gone"));
  const auto refused = std::unexpected(BleError::write_refused("trainer answered: op code not supported"));
  // From a count of 2: success resets it to 0, a write failure adds one and is marked counted, a
  // refusal leaves 2, and a null counter leaves it alone.
  for (const auto& c : {Case{"success resets", {}, true, 0, false}, Case{"failure adds one", failed, true, 3, true},
                        Case{"refusal adds none", refused, true, 2, false},
                        Case{"a caller that keeps no count", failed, false, 2, false}}) {
    SCOPED_TRACE(c.name);
    Driven driven;
    std::uint32_t count = 2;
    const WritePolicy policy{std::nullopt, c.counts ? &count : nullptr};
    const auto result = driven.run(write_trainer(policy, answer_after(driven.clock, 0ms, c.outcome)));
    EXPECT_EQ(count, c.count_after);
    EXPECT_EQ(result.has_value(), c.outcome.has_value());
    if (!result) {
      // The error text is the outcome's own to_string, whether counted or not.
      EXPECT_EQ(result.error().text, c.outcome.error().to_string());
      EXPECT_EQ(result.error().counted, c.counted);
    }
  }
}

}  // namespace
}  // namespace tandrel::ble
