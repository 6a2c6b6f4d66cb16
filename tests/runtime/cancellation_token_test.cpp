/*
 * Exercises CancellationToken: copies share one cancelled flag, and child tokens follow their
 * parent but not the reverse. The cancelled() awaitable wakes every parked waiter and completes at
 * once after cancellation. It then checks until_cancelled, which yields the task's result wrapped
 * in an optional, gives nullopt when the token fires first, and lets the task's exceptions
 * through. Every asynchronous case runs on a Schedule, so each poll() is one deterministic step.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>

#include "runtime/block_on.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/channel.hpp"
#include "runtime/driven_clock.hpp"
#include "runtime/support/schedule.hpp"
#include "runtime/until_cancelled.hpp"

namespace tandrel::runtime {
namespace {

using namespace asio::experimental::awaitable_operators;
using testing::Schedule;

TEST(CancellationToken, ClonesShareOneStateAndCancellingTwiceIsHarmless) {
  CancellationToken token;
  CancellationToken clone = token;
  EXPECT_FALSE(clone.is_cancelled());
  clone.cancel();
  clone.cancel();
  EXPECT_TRUE(token.is_cancelled());
  // A copy made after cancel() sees the flag, while a freshly constructed token starts
  // uncancelled.
  EXPECT_TRUE(CancellationToken(token).is_cancelled());
  EXPECT_FALSE(CancellationToken().is_cancelled());
}

TEST(CancellationToken, CancelWakesEveryWaiterAndLaterWaitsCompleteAtOnce) {
  Schedule schedule;
  CancellationToken token;
  int woken = 0;
  auto wait = [](CancellationToken token, int& woken) -> Task<void> {
    co_await token.cancelled();
    ++woken;
  };
  for (int i = 0; i < 3; ++i) schedule.spawn(wait(token, woken));
  schedule.poll();
  EXPECT_EQ(woken, 0);
  token.cancel();
  schedule.poll();
  EXPECT_EQ(woken, 3);
  // A wait started after cancel() finishes within a single poll instead of parking.
  schedule.spawn(wait(token, woken));
  schedule.poll();
  EXPECT_EQ(woken, 4);
}

TEST(CancellationToken, ChildFollowsItsParentButNotTheOtherWay) {
  CancellationToken parent;
  auto child = parent.child_token();
  auto grandchild = child.child_token();
  child.cancel();
  EXPECT_FALSE(parent.is_cancelled());
  EXPECT_TRUE(grandchild.is_cancelled());
  auto sibling = parent.child_token();
  parent.cancel();
  EXPECT_TRUE(sibling.is_cancelled());
  // A child made from an already cancelled parent starts cancelled.
  EXPECT_TRUE(parent.child_token().is_cancelled());
}

TEST(CancellationToken, WaitingForCancellationCanItselfBeCancelled) {
  Schedule schedule;
  CancellationToken never;
  CancellationToken stop;
  std::string outcome;
  schedule.spawn([](CancellationToken never, CancellationToken stop, std::string& outcome) -> Task<void> {
    // The || operator races both waits and won.index() names the side that finished first; the
    // losing wait is cancelled by the operator.
    auto won = co_await (never.cancelled() || stop.cancelled());
    outcome = won.index() == 0 ? "never" : "stop";
  }(never, stop, outcome));
  schedule.poll();
  stop.cancel();
  schedule.poll();
  EXPECT_EQ(outcome, "stop");
  never.cancel();  // no waiter left to wake
  schedule.poll();
}

TEST(UntilCancelled, EndsWithTheTaskOrTheToken) {
  Schedule schedule;
  auto [tx, rx] = channel<int>(4);
  CancellationToken token;
  // The task's value when it finishes first.
  ASSERT_TRUE(tx.try_send(1));
  // The item is already queued, so recv completes at once and until_cancelled wraps its
  // optional<int> once more.
  auto first = block_on(schedule.context(), until_cancelled(token, rx.recv()));
  EXPECT_EQ(first, std::optional<std::optional<int>>(1));
  // nullopt once the token fires; the recv it cut short took nothing.
  std::optional<std::optional<int>> second = std::optional<int>(-1);
  schedule.spawn([](Receiver<int>& rx, CancellationToken token, std::optional<std::optional<int>>& out) -> Task<void> {
    out = co_await until_cancelled(token, rx.recv());
  }(rx, token, second));
  schedule.poll();
  token.cancel();
  // Sent after cancel() but before the next poll, so the later try_recv shows the abandoned recv
  // took nothing.
  ASSERT_TRUE(tx.try_send(2));
  schedule.poll();
  EXPECT_EQ(second, std::nullopt);
  EXPECT_EQ(rx.try_recv(), 2);
  // At once when the token has already fired.
  EXPECT_FALSE(block_on(schedule.context(), until_cancelled(token, CancellationToken().cancelled())));
}

TEST(UntilCancelled, RethrowsTheTaskFailureWithoutWaitingForTheToken) {
  Schedule schedule;
  auto failing = []() -> Task<void> {
    throw std::runtime_error("task failed");
    co_return;
  };
  try {
    // A default token is never cancelled here, so the only way out is the task's own exception.
    block_on(schedule.context(), until_cancelled(CancellationToken(), failing()));
    FAIL() << "the failure was swallowed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "task failed");
  }
}

// Sound behaviour: a task that fails with an error of its own while the token cuts it short
// reports that error; only the cancellation itself is the quiet end.
TEST(UntilCancelled, SoundBehaviourATaskFailureIsRethrownAlsoWhenTheTokenFiredFirst) {
  Schedule schedule;
  CancellationToken token;
  auto fails_when_cut_short = [](Receiver<int>& rx) -> Task<void> {
    try {
      // The recv stays parked until the token cuts it short; the expected outcome relies on that
      // interruption surfacing here as std::system_error.
      co_await rx.recv();
    } catch (const std::system_error&) {
      throw std::runtime_error("clean-up failed");
    }
  };
  auto [tx, rx] = channel<int>(1);
  std::string outcome = "still running";
  schedule.spawn([](CancellationToken token, Task<void> task, std::string& out) -> Task<void> {
    try {
      // The result converts to true when the task ran to its end and false when the token ended it
      // first; a runtime_error from the task skips both branches.
      out = co_await until_cancelled(token, std::move(task)) ? "ran to its end" : "cancelled quietly";
    } catch (const std::runtime_error& e) {
      out = e.what();
    }
  }(token, fails_when_cut_short(rx), outcome));
  schedule.poll();
  token.cancel();
  schedule.poll();
  EXPECT_EQ(outcome, "clean-up failed");
  // Cutting the recv short must not close the channel, so its single slot still accepts an item.
  EXPECT_TRUE(tx.try_send(1)) << "the channel is still open";
}

}  // namespace
}  // namespace tandrel::runtime
