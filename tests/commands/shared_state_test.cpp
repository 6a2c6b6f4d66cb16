/*
 * Checks what build_shared_state hands out at start: the given config in the state record, default
 * connection and telemetry records, every optional slot and server handle empty, and a Bridge
 * already in place. A coroutine runs to completion on a fresh io_context and copies each
 * lock-guarded cell into a plain Observed record, so the assertions run outside any lock. The
 * second half sends through the shared senders and reads from the Bridge's receivers. It then
 * checks that the Bridge's links point at the same slots the shared state holds.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "commands/shared_state.hpp"
#include "runtime/block_on.hpp"

namespace tandrel::app {
namespace {

using runtime::Task;

// Each call builds its own io_context for block_on, so work queued in one run is never left over
// for another.
template <class T>
T run(Task<T> task) {
  asio::io_context context;
  return runtime::block_on(context, std::move(task));
}

TEST(SharedStateAtStart, HoldsEmptySlotsDefaultRecordsAndTheBridgeWithItsSenders) {
  config::AppConfig config = config::AppConfig{};
  config.ftp = 280;
  commands::SharedState shared = commands::build_shared_state(config, {});

  struct Observed {
    config::AppConfig config;
    state::ConnectionStatus connection;
    state::Telemetry telemetry;
    bool adapter, trainer, mywhoosh, square_cancel, trainer_cancel, dircon, mywhoosh_handle;
    std::shared_ptr<bridge::Bridge> bridge;
  };
  // The SharedState comes in as a coroutine parameter, not a capture, so its copy lives in the
  // coroutine frame for as long as the task runs.
  auto seen = run([](commands::SharedState s) -> Task<Observed> {
    Observed o;
    {
      // The guard lives only in this inner scope, so it is released before the next cell is
      // locked.
      auto state = co_await s.state->lock();
      o.config = state->config;
      o.connection = state->connection;
      o.telemetry = state->telemetry;
    }
    o.adapter = (*co_await s.ble_adapter->lock()).has_value();
    o.trainer = (*co_await s.trainer->lock()).has_value();
    o.mywhoosh = (*co_await s.mywhoosh_tx->lock()).has_value();
    o.square_cancel = (*co_await s.square_cancel->lock()).has_value();
    o.trainer_cancel = (*co_await s.trainer_cancel.slot->lock()).has_value();
    {
      auto handles = co_await s.server_handles->lock();
      o.dircon = handles->dircon_handle.has_value();
      o.mywhoosh_handle = handles->mywhoosh_handle.has_value();
    }
    auto held = co_await s.bridge->lock();
    // The Bridge pointer is copied out of the guard so its receivers and links can still be
    // checked after the coroutine has ended.
    o.bridge = held.get();
    co_return o;
  }(shared));

  EXPECT_EQ(seen.config, config);
  EXPECT_EQ(seen.connection, state::ConnectionStatus{});
  EXPECT_EQ(seen.telemetry, state::Telemetry{});
  EXPECT_FALSE(seen.adapter || seen.trainer || seen.mywhoosh || seen.square_cancel || seen.trainer_cancel);
  EXPECT_FALSE(seen.dircon || seen.mywhoosh_handle);
  ASSERT_NE(seen.bridge, nullptr);

  // The registered senders feed the Bridge's own receivers, and the Bridge reaches the registered
  // trainer slot, MyWhoosh-sender slot and server handles.
  ASSERT_TRUE(shared.channels.action_tx.try_send(ble::decode_action("gear_up")));
  ASSERT_TRUE(shared.channels.status_tx.try_send({ble::Device::Square, ble::DevicePhase::Connected}));
  // Each receiver yields exactly what went through the matching shared sender, which shows the
  // sender and the receiver are the two ends of one channel.
  EXPECT_EQ(seen.bridge->receivers().action_rx.try_recv(), std::optional<ble::Action>(ble::decode_action("gear_up")));
  EXPECT_EQ(seen.bridge->receivers().status_rx.try_recv(),
            std::optional<ble::DeviceStatus>(ble::DeviceStatus{ble::Device::Square, ble::DevicePhase::Connected}));
  // shared_ptr equality compares the stored pointers, so these pass only when the Bridge holds the
  // very slot objects of the shared state, not copies of them.
  EXPECT_EQ(seen.bridge->links().trainer, shared.trainer);
  EXPECT_EQ(seen.bridge->links().mywhoosh_tx, shared.mywhoosh_tx);
  EXPECT_EQ(seen.bridge->links().server_handles, shared.server_handles);
}

}  // namespace
}  // namespace tandrel::app
