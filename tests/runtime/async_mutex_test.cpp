/*
 * Tests AsyncMutex in two settings. A Schedule that the test polls step by step shows order and
 * hand-over exactly, and a multi-threaded Runtime shows that contention loses no increment. The
 * cases cover first-come order with no barging after unlock, the count after many tasks each take
 * a Cell's lock, and a waiter cancelled through a CancellationToken race, which must never keep
 * the lock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>

#include "runtime/async_mutex.hpp"
#include "runtime/block_on.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/cell.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "runtime/support/schedule.hpp"

namespace tandrel::runtime {
namespace {

using namespace asio::experimental::awaitable_operators;
using testing::Schedule;

TEST(AsyncMutex, GrantsTheLockInArrivalOrderWithoutBarging) {
  Schedule schedule;
  AsyncMutex mutex;
  std::vector<int> order;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);
  for (int id = 0; id < 5; ++id) {
    schedule.spawn([](AsyncMutex& mutex, std::vector<int>& order, int id) -> Task<void> {
      auto guard = co_await mutex.lock();
      order.push_back(id);
    }(mutex, order, id));
    // Polling after each spawn parks that task in the wait queue before the next one arrives,
    // which fixes the arrival order 0 to 4.
    schedule.poll();
  }
  held->unlock();
  // Unlock hands the lock straight to waiter 0 instead of freeing it, so a try_lock in between
  // fails.
  EXPECT_FALSE(mutex.try_lock()) << "the lock goes to the oldest waiter, not to a newcomer";
  schedule.poll();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  // All five guards were released as their tasks ended, so the lock is free again.
  EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, NoLostWakeUpUnderContentionFromManyWorkers) {
  constexpr int kTasks = 8;
  constexpr int kIncrements = 10'000;
  Runtime runtime(8);
  auto counter = std::make_shared<Cell<long>>(0);
  // A capacity of kTasks lets every task send its 1 without waiting.
  auto [done_tx, done_rx] = channel<int>(kTasks);
  for (int t = 0; t < kTasks; ++t) {
    spawn(runtime.executor(), [](std::shared_ptr<Cell<long>> counter, Sender<int> done) -> Task<void> {
      for (int i = 0; i < kIncrements; ++i) {
        auto value = co_await counter->lock();
        ++*value;
      }
      co_await done.send(1);
    }(counter, done_tx));
  }
  const long total = block_on(runtime, [](Receiver<int> done) -> Task<long> {
    long finished = 0;
    // An empty recv counts as 0, so a closed channel would show up as a total below kTasks.
    for (int t = 0; t < kTasks; ++t) finished += (co_await done.recv()).value_or(0);
    co_return finished;
  }(std::move(done_rx)));
  EXPECT_EQ(total, kTasks);
  // Eight tasks of 10,000 increments each must leave 80,000.
  EXPECT_EQ(**counter->try_lock(), long{kTasks} * kIncrements);
}

// B waits for the lock in a race with a token, C queues behind B. Cancelling B, before or after
// the lock was handed to it, must pass the lock on to C and leave nothing held.
TEST(AsyncMutex, CancelledWaiterNeverKeepsTheLock) {
  struct Case {
    std::string name;
    bool release_before_cancel;  // false: cancelled while parked; true: after the hand-over
  };
  for (const Case& c : {Case{"cancelled while parked", false}, Case{"cancelled after hand-over", true}}) {
    SCOPED_TRACE(c.name);
    Schedule schedule;
    AsyncMutex mutex;
    CancellationToken token;
    std::string b_outcome;
    bool c_got_lock = false;
    auto held = mutex.try_lock();
    schedule.spawn([](AsyncMutex& mutex, CancellationToken token, std::string& outcome) -> Task<void> {
      // B's lock wait races the token; whichever completes first decides B's outcome.
      auto won = co_await (mutex.lock() || token.cancelled());
      outcome = won.index() == 0 ? "locked" : "cancelled";
    }(mutex, token, b_outcome));
    schedule.poll();
    schedule.spawn([](AsyncMutex& mutex, bool& got) -> Task<void> {
      auto guard = co_await mutex.lock();
      got = true;
    }(mutex, c_got_lock));
    schedule.poll();
    if (c.release_before_cancel) {
      token.cancel();  // the token's branch is resumed first...
      held->unlock();  // ...then the lock is handed to B's losing branch
    } else {
      token.cancel();
      // This poll lets B see its cancellation and leave the queue before the unlock, so the unlock
      // hands the lock directly to C.
      schedule.poll();
      held->unlock();
    }
    schedule.poll();
    EXPECT_EQ(b_outcome, "cancelled");
    EXPECT_TRUE(c_got_lock);
    // C's guard went away with its task, so in both cases nothing is left held.
    EXPECT_TRUE(mutex.try_lock());
  }
}

}  // namespace
}  // namespace tandrel::runtime
