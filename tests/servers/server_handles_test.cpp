/*
 * Tests `send_dircon` against the shared server handles cell. Each handle is read or written only
 * while the cell's lock is held inside a coroutine run on the driven executor. `install_dircon`
 * puts in a Dircon handle whose sender feeds a bounded channel and returns its receiver, so a test
 * can read what was sent or close the channel by dropping it. The cases are: no server, a running
 * server, an ended server, and a full queue.
 */
#include <gtest/gtest.h>

#include "ble/support/driven.hpp"
#include "bridge/support/captured_log.hpp"
#include "servers/server_handles.hpp"

namespace tandrel::servers {
namespace {

using test::CapturedLog;

struct ServerHandlesTest : ::testing::Test {
  CapturedLog& log = CapturedLog::installed();
  ble::testing::Driven driven;
  ServerHandlesCell handles = make_server_handles();

  runtime::Receiver<DirconCommand> install_dircon(std::size_t capacity = kDirconQueueCapacity) {
    auto [tx, rx] = runtime::channel<DirconCommand>(capacity);
    driven.run([](ServerHandlesCell cell, runtime::Sender<DirconCommand> tx) -> runtime::Task<void> {
      auto held = co_await cell->lock();
      // The token is default-constructed; only the sender matters to `send_dircon`.
      held->dircon_handle = DirconHandle{runtime::CancellationToken(), std::move(tx)};
    }(handles, std::move(tx)));
    // A structured binding is not moved from implicitly on return, so the explicit move hands over
    // the receiver.
    return std::move(rx);
  }
};

TEST_F(ServerHandlesTest, StartsWithNoServerAndDropsShiftsSilently) {
  const auto empty = driven.run([](ServerHandlesCell cell) -> runtime::Task<bool> {
    auto held = co_await cell->lock();
    co_return !held->dircon_handle && !held->mywhoosh_handle;
  }(handles));
  EXPECT_TRUE(empty);
  // Clears whatever setup logged, so the next check sees only what the send writes.
  log.take();
  driven.run(send_dircon(handles, ShiftRear{+1}));
  EXPECT_TRUE(log.take().empty());
}

TEST_F(ServerHandlesTest, AShiftReachesTheRunningServersQueue) {
  auto rx = install_dircon();
  driven.run(send_dircon(handles, ShiftFront{-1}));
  driven.run(send_dircon(handles, SetDrivetrain{{34, 50}, {11}}));
  EXPECT_EQ(rx.try_recv(), DirconCommand(ShiftFront{-1}));
  EXPECT_EQ(rx.try_recv(), DirconCommand(SetDrivetrain{{34, 50}, {11}}));
}

TEST_F(ServerHandlesTest, AnEndedServerIsLoggedAndTheShiftDropped) {
  { auto ended = install_dircon(); }
  log.take();
  driven.run(send_dircon(handles, ShiftRear{-1}));
  EXPECT_EQ(log.take(), (std::vector<CapturedLog::Record>{
                            {log::Level::Warn, "tandrel_app_lib::servers", "Dircon shift send failed: channel closed"}}));
}

TEST_F(ServerHandlesTest, AShiftWaitingForRoomLeavesTheHandlesFree) {
  // Capacity 1: the first shift fills the queue and the second must wait for room.
  auto rx = install_dircon(1);
  driven.run(send_dircon(handles, ShiftRear{+1}));
  bool delivered = false;
  driven.start([](ServerHandlesCell cell, bool& done) -> runtime::Task<void> {
    co_await send_dircon(cell, ShiftRear{+2});
    done = true;
  }(handles, delivered));
  driven.settle();
  // After settling, the second send is still blocked on the full queue.
  EXPECT_FALSE(delivered);
  // A stop command gets the lock meanwhile.
  const bool locked = driven.run([](ServerHandlesCell cell) -> runtime::Task<bool> {
    auto held = co_await cell->lock();
    // The guard converts to true only when the lock was obtained, which shows the blocked send is
    // not holding it.
    co_return static_cast<bool>(held);
  }(handles));
  EXPECT_TRUE(locked);
  EXPECT_EQ(rx.try_recv(), DirconCommand(ShiftRear{+1}));
  // The try_recv above freed the one slot, so settling lets the waiting send finish.
  driven.settle();
  EXPECT_TRUE(delivered);
  EXPECT_EQ(rx.try_recv(), DirconCommand(ShiftRear{+2}));
}

}  // namespace
}  // namespace tandrel::servers
