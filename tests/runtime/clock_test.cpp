/*
 * Checks the Clock interface through a DrivenClock, whose time moves only through advance() and
 * set(), and through the system clock. Sleepers wake in deadline order once time reaches their
 * deadline. A sleep lost in a || race leaves the clock's sleeper count. On a multi-threaded
 * Runtime, a woken task resumes on a worker inside its own strand. sleepers() reports how many
 * sleeps are parked, which the tests use to confirm when a step took effect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include "runtime/block_on.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/channel.hpp"
#include "runtime/clock.hpp"
#include "runtime/driven_clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "runtime/support/schedule.hpp"

namespace tandrel::runtime {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using testing::Schedule;

// Logs after the sleep, so the log order is the wake order.
Task<void> sleep_then_log(Clock& clock, Clock::duration length, std::string name, std::vector<std::string>& log) {
  co_await clock.sleep(length);
  log.push_back(name);
}

TEST(DrivenClock, WakesSleepersInDeadlineOrderAndNeverBefore) {
  Schedule schedule;
  DrivenClock clock;
  const auto start = clock.now();
  std::vector<std::string> log;
  // Started out of deadline order; "c2" goes to sleep after "c1" with the same deadline.
  schedule.spawn(sleep_then_log(clock, 30ms, "c1", log));
  schedule.spawn(sleep_then_log(clock, 10ms, "a", log));
  schedule.spawn(sleep_then_log(clock, 20ms, "b", log));
  schedule.spawn(sleep_then_log(clock, 30ms, "c2", log));
  // A zero-length sleep completes in the first poll without any advance, so only four stay parked.
  schedule.spawn(sleep_then_log(clock, 0ms, "now", log));
  schedule.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"now"}));
  EXPECT_EQ(clock.sleepers(), 4u);

  struct Step {
    Clock::duration by;
    std::vector<std::string> log;
  };
  // The steps add up: +9 ms is just short of a's 10 ms deadline and +10 ms wakes a. +19 ms is
  // still short of b's 20 ms, and +69 ms passes b and both 30 ms sleepers, which wake in the order
  // they slept.
  const Step steps[] = {
      {9ms, {"now"}},
      {1ms, {"now", "a"}},
      {9ms, {"now", "a"}},
      {50ms, {"now", "a", "b", "c1", "c2"}},
  };
  for (const Step& step : steps) {
    clock.advance(step.by);
    schedule.poll();
    EXPECT_EQ(log, step.log) << "at +" << (clock.now() - start) / 1ms << " ms";
  }
  EXPECT_EQ(clock.sleepers(), 0u);

  schedule.spawn(sleep_then_log(clock, 5ms, "set", log));
  schedule.poll();
  // set() jumps straight to 100 ms after start, past the +74 ms deadline of the 5 ms sleep started
  // at +69 ms.
  clock.set(start + 100ms);
  schedule.poll();
  EXPECT_EQ(log.back(), "set");
  EXPECT_EQ(clock.now(), start + 100ms);
}

TEST(DrivenClock, CancelledSleepLeavesTheClock) {
  Schedule schedule;
  DrivenClock clock;
  CancellationToken token;
  std::string outcome;
  schedule.spawn([](Clock& clock, CancellationToken token, std::string& outcome) -> Task<void> {
    auto won = co_await (clock.sleep(1s) || token.cancelled());
    outcome = won.index() == 0 ? "slept" : "cancelled";
  }(clock, token, outcome));
  schedule.poll();
  EXPECT_EQ(clock.sleepers(), 1u);
  token.cancel();
  schedule.poll();
  EXPECT_EQ(outcome, "cancelled");
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(DrivenClock, WakesSleepersOnTheirOwnWorkers) {
  Runtime runtime(4);
  DrivenClock clock;
  struct Woken {
    int index;
    bool on_worker;      // resumed by a worker of the runtime, not by the thread that advanced
    bool on_own_strand;  // and inside the strand the task slept on
  };
  auto [tx, rx] = channel<Woken>(8);
  for (int i = 0; i < 4; ++i) {
    spawn(runtime.executor(), [](Runtime& runtime, Clock& clock, Sender<Woken> tx, int i) -> Task<void> {
      // Read before sleeping, so the check after waking compares against the strand the task was
      // started on.
      const auto executor = co_await asio::this_coro::executor;
      co_await clock.sleep(std::chrono::seconds(i + 1));
      // The executor may wrap either strand type, so both are tried; target yields null for the
      // type it does not hold.
      const auto* strand = executor.target<asio::strand<asio::any_io_executor>>();
      const auto* context_strand = executor.target<asio::strand<asio::io_context::executor_type>>();
      const bool in_strand =
          (strand && strand->running_in_this_thread()) || (context_strand && context_strand->running_in_this_thread());
      co_await tx.send(Woken{i, runtime.on_worker_thread(), in_strand});
    }(runtime, clock, tx, i));
  }
  // Waits until all four sleeps are registered; advancing earlier could miss some of them.
  ASSERT_TRUE(clock.wait_for_sleepers(4));
  // Two seconds reaches only the 1 s and 2 s deadlines of tasks 0 and 1. Tasks 2 and 3 stay
  // parked, as the final checks confirm.
  clock.advance(2s);
  auto woken = block_on(runtime, [](Receiver<Woken>& rx) -> Task<std::vector<Woken>> {
    std::vector<Woken> woken;
    for (int i = 0; i < 2; ++i) woken.push_back(*co_await rx.recv());
    co_return woken;
  }(rx));
  // Workers run concurrently, so arrival order is not fixed; sorting by index makes it comparable.
  std::sort(woken.begin(), woken.end(), [](const Woken& a, const Woken& b) { return a.index < b.index; });
  ASSERT_EQ(woken.size(), 2U);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(woken[i].index, i);
    EXPECT_TRUE(woken[i].on_worker) << i;
    EXPECT_TRUE(woken[i].on_own_strand) << i;
  }
  EXPECT_EQ(clock.sleepers(), 2u);
  EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(SystemClock, SleepLosesARaceWithoutWaitingItOut) {
  Schedule schedule;
  CancellationToken token;
  // Cancelled before the race starts, so the hour-long sleep must lose at once.
  token.cancel();
  auto won = block_on(schedule.context(), [](CancellationToken token) -> Task<std::size_t> {
    auto won = co_await (sleep(std::chrono::hours(1)) || token.cancelled());
    co_return won.index();
  }(token));
  EXPECT_EQ(won, 1u);
  EXPECT_EQ(block_on(schedule.context(),
                     []() -> Task<std::size_t> {
                       // A zero-length sleep must win against a token that is never cancelled.
                       auto won = co_await (system_clock().sleep(0s) || CancellationToken().cancelled());
                       co_return won.index();
                     }()),
            0u);
}

}  // namespace
}  // namespace tandrel::runtime
