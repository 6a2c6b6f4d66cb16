/*
 * Checks reader-writer exclusion on RwCell through its non-blocking try_read and try_write. It
 * then drives AsyncRwLock on a hand-polled Schedule to check that a queued writer holds back later
 * readers, and that a writer abandoned through a cancellation token no longer does. Each async
 * scenario first takes a read guard with try_read so that the waiters park, then releases it by
 * resetting the guard.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>

#include "runtime/async_rw_lock.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/rw_cell.hpp"
#include "runtime/support/schedule.hpp"

namespace tandrel::runtime {
namespace {

using namespace asio::experimental::awaitable_operators;
using testing::Schedule;

// The guard lives until the coroutine ends, so the log records the order in which the lock was
// granted.
Task<void> read_then_log(AsyncRwLock& lock, std::string name, std::vector<std::string>& log) {
  auto guard = co_await lock.read();
  log.push_back(name);
}

Task<void> write_then_log(AsyncRwLock& lock, std::string name, std::vector<std::string>& log) {
  auto guard = co_await lock.write();
  log.push_back(name);
}

TEST(AsyncRwLock, ReadersShareAndAWriterExcludesEveryone) {
  RwCell<int> flags(0);
  {
    auto first = flags.try_read();
    auto second = flags.try_read();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(flags.try_write());
  }
  {
    auto writer = flags.try_write();
    ASSERT_TRUE(writer);
    **writer = 5;
    EXPECT_FALSE(flags.try_read());
    EXPECT_FALSE(flags.try_write());
  }
  EXPECT_EQ(**flags.try_read(), 5);
}

TEST(AsyncRwLock, WaitingWriterHoldsBackReadersThatCameAfterIt) {
  Schedule schedule;
  AsyncRwLock lock;
  std::vector<std::string> log;
  auto reading = lock.try_read();
  schedule.spawn(write_then_log(lock, "writer", log));
  schedule.poll();
  schedule.spawn(read_then_log(lock, "late reader 1", log));
  schedule.spawn(read_then_log(lock, "late reader 2", log));
  schedule.poll();
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(lock.try_read()) << "a newcomer must not pass the waiting writer";
  // Dropping the only read guard admits the queued writer. Its guard ends with its coroutine, so
  // the same poll then admits both readers in arrival order.
  reading.reset();
  schedule.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"writer", "late reader 1", "late reader 2"}));
}

// A writer racing with a token waits ahead of a reader; cancelling it must let the reader in.
TEST(AsyncRwLock, CancelledWriterLetsTheReadersBehindItIn) {
  Schedule schedule;
  AsyncRwLock lock;
  CancellationToken token;
  std::vector<std::string> log;
  auto reading = lock.try_read();
  schedule.spawn([](AsyncRwLock& lock, CancellationToken token, std::vector<std::string>& log) -> Task<void> {
    auto won = co_await (lock.write() || token.cancelled());
    log.push_back(won.index() == 0 ? "writer" : "writer cancelled");
  }(lock, token, log));
  schedule.poll();
  schedule.spawn(read_then_log(lock, "reader", log));
  schedule.poll();
  EXPECT_TRUE(log.empty());
  token.cancel();
  schedule.poll();
  // The test fixes no order between the two entries written during the same poll, so it sorts them
  // before comparing.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"reader", "writer cancelled"}));
  reading.reset();
  // The cancelled writer is gone and the reader has finished, so only the released try_read guard
  // ever held the lock and a writer now gets in at once.
  EXPECT_TRUE(lock.try_write());
}

}  // namespace
}  // namespace tandrel::runtime
