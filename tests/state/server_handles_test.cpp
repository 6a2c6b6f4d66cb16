/*
 * Tests sending Dircon commands through the shared server-handles cell. With no server installed,
 * a send is dropped without logging; with one installed, commands reach its queue in order; a
 * closed queue logs a warning. A send waiting on a full queue does not keep the cell locked. The
 * fixture owns the cell, and install_dircon places a handle whose sender feeds a channel; the test
 * keeps that channel's receiver.
 */
#include <gtest/gtest.h>

#include "ble/support/driven.hpp"
#include "state/server_handles.hpp"
#include "support/log_capture.hpp"

namespace tandrel::servers {
namespace {

using test::LogCapture;
using test::LogRecord;

struct ServerHandlesTest : ::testing::Test {
  // installed() gives the one process-wide recorder, so lines from earlier tests may still be
  // there; tests call take() before the step they check.
  LogCapture& log = LogCapture::installed();
  ble::testing::Driven driven;
  state::ServerHandlesCell handles = state::make_server_handles();

  // The handle is stored by a coroutine run to completion under the cell's lock. The ended-server
  // test relies on dropping the returned receiver to close the channel.
  runtime::Receiver<state::DirconCommand> install_dircon(std::size_t capacity = state::kDirconQueueCapacity) {
    auto [tx, rx] = runtime::channel<state::DirconCommand>(capacity);
    driven.run([](state::ServerHandlesCell cell, runtime::Sender<state::DirconCommand> tx) -> runtime::Task<void> {
      auto held = co_await cell->lock();
      held->dircon_handle = state::DirconHandle{runtime::CancellationToken(), std::move(tx)};
    }(handles, std::move(tx)));
    return std::move(rx);
  }
};

TEST_F(ServerHandlesTest, StartsWithNoServerAndDropsShiftsSilently) {
  const auto empty = driven.run([](state::ServerHandlesCell cell) -> runtime::Task<bool> {
    auto held = co_await cell->lock();
    co_return !held->dircon_handle && !held->mywhoosh_handle;
  }(handles));
  EXPECT_TRUE(empty);
  // Discards lines from setup so the check below sees only what the send logs.
  log.take();
  driven.run(state::send_dircon(handles, state::ShiftRear{+1}));
  EXPECT_TRUE(log.take().empty());
}

TEST_F(ServerHandlesTest, AShiftReachesTheRunningServersQueue) {
  auto rx = install_dircon();
  driven.run(state::send_dircon(handles, state::ShiftFront{-1}));
  driven.run(state::send_dircon(handles, state::SetDrivetrain{{34, 50}, {11}}));
  EXPECT_EQ(rx.try_recv(), state::DirconCommand(state::ShiftFront{-1}));
  EXPECT_EQ(rx.try_recv(), state::DirconCommand(state::SetDrivetrain{{34, 50}, {11}}));
}

TEST_F(ServerHandlesTest, AnEndedServerIsLoggedAndTheShiftDropped) {
  { auto ended = install_dircon(); }
  log.take();
  driven.run(state::send_dircon(handles, state::ShiftRear{-1}));
  EXPECT_EQ(log.take(), (std::vector<LogRecord>{{log::Level::Warn, "tandrel_app_lib::servers",
                                                 "Dircon shift send failed: channel closed"}}));
}

TEST_F(ServerHandlesTest, AShiftWaitingForRoomLeavesTheHandlesFree) {
  // With capacity 1 the first send fills the queue, so the second send stays suspended after
  // settle(). The lock taken meanwhile succeeds, which shows the waiting send released the cell.
  // Receiving the first command frees room, and the next settle() delivers the second.
  auto rx = install_dircon(1);
  driven.run(state::send_dircon(handles, state::ShiftRear{+1}));
  bool delivered = false;
  driven.start([](state::ServerHandlesCell cell, bool& done) -> runtime::Task<void> {
    co_await state::send_dircon(cell, state::ShiftRear{+2});
    done = true;
  }(handles, delivered));
  driven.settle();
  EXPECT_FALSE(delivered);
  // A stop command gets the lock meanwhile.
  const bool locked = driven.run([](state::ServerHandlesCell cell) -> runtime::Task<bool> {
    auto held = co_await cell->lock();
    co_return static_cast<bool>(held);
  }(handles));
  EXPECT_TRUE(locked);
  EXPECT_EQ(rx.try_recv(), state::DirconCommand(state::ShiftRear{+1}));
  driven.settle();
  EXPECT_TRUE(delivered);
  EXPECT_EQ(rx.try_recv(), state::DirconCommand(state::ShiftRear{+2}));
}

}  // namespace
}  // namespace tandrel::servers
