#include "commands/device_square.hpp"

#include <asio/this_coro.hpp>

#include "ble/devices/adapter.hpp"
#include "ble/devices/elite_square.hpp"
#include "commands/device_status.hpp"
#include "log/log.hpp"
#include "runtime/road.hpp"
#include "runtime/spawn.hpp"

namespace tandrel::commands {

namespace {

constexpr auto kTarget = "tandrel_app_lib::commands::device";

// Takes the running task's token out of the slot and cancels it; whether there was one.
runtime::Task<bool> cancel_running(const state::SquareCancelSlot& square_cancel) {
  auto slot = co_await square_cancel->lock();
  auto token = slot.take();
  if (token) token->cancel();
  co_return token.has_value();
}

}  // namespace

runtime::Task<CommandResult> connect_square(state::AppHandle& app, state::AppStateCell state, ble::AdapterSlot adapter,
                                            bridge::BridgeChannels channels, state::SquareCancelSlot square_cancel,
                                            std::shared_ptr<runtime::Clock> clock) {
  LOG_INFO(kTarget, "Starting Elite Square connection...");
  if (co_await cancel_running(square_cancel)) LOG_INFO(kTarget, "Cancelled previous Square reconnect loop");
  {
    auto s = co_await state->lock();
    s->connection.square_status = ble::DevicePhase::Scanning;
    emit_connection_update(app, s->connection);
  }
  auto ble_adapter = co_await ble::init_adapter(adapter);
  if (!ble_adapter) co_return std::unexpected(fmt::format("Adapter error: {}", ble_adapter.error()));

  ble::ButtonMapping mapping;
  {
    auto s = co_await state->lock();
    if (const auto it = s->config.profiles.find(s->config.active_profile); it != s->config.profiles.end()) {
      mapping = it->second;
    }
  }

  runtime::CancellationToken token;
  ble::Succession succession;
  {
    auto slot = co_await square_cancel->lock();
    // A call that overlapped this one stored its token meanwhile: its task is replaced too, so no
    // task is left that the slot cannot reach.
    if (auto previous = slot.take()) previous->cancel();
    slot.put(token);
    succession = ble::next_in_line(square_cancel);
  }
  // Taken apart from the call: a co_await among the arguments of a call with temporaries
  // miscompiles on this compiler.
  const auto executor = co_await asio::this_coro::executor;
  // On the road, beside the bridge loop it feeds.
  runtime::spawn(runtime::road_executor(executor),
                 ble::square_task(ble::SquareTaskArgs{
                     .adapter = std::move(*ble_adapter),
                     .mapping = std::move(mapping),
                     .action_tx = channels.action_tx,
                     .status_tx = channels.status_tx,
                     .token = token,
                     .clock = std::move(clock),
                     .turn = std::move(succession.turn),
                     .lifetime = std::move(succession.lifetime),
                 }),
                 // A task that faulted reports nothing more: say so rather than show a live device.
                 [status_tx = channels.status_tx] {
                   (void)status_tx.try_send({ble::Device::Square, ble::DevicePhase::Error});
                 });
  co_return nullptr;
}

runtime::Task<CommandResult> disconnect_square(state::AppHandle& app, state::AppStateCell state,
                                               state::SquareCancelSlot square_cancel) {
  LOG_INFO(kTarget, "Disconnecting Elite Square");
  if (co_await cancel_running(square_cancel)) LOG_INFO(kTarget, "Cancelled Square reconnect loop");
  auto s = co_await state->lock();
  s->connection.square_connected = false;
  s->connection.square_status = ble::DevicePhase::Disconnected;
  emit_connection_update(app, s->connection);
  co_return nullptr;
}

}  // namespace tandrel::commands
