/*
 * Command wrappers around the trainer connection. connect_device turns connect_trainer's success
 * into null. disconnect_device tears down in a fixed order: loop token, then link, then recorded
 * status. get_connection_status takes a snapshot of the status under the lock.
 */
#include "commands/device_trainer.hpp"

#include "ble/devices/trainer.hpp"
#include "commands/device_status.hpp"
#include "log/log.hpp"

namespace tandrel::commands {

namespace {
constexpr auto kTarget = "tandrel_app_lib::commands::device";
}  // namespace

runtime::Task<CommandResult> connect_device(std::string address, std::string protocol, state::AppHandle& app,
                                            TrainerConnectionStates states, std::shared_ptr<runtime::Clock> clock) {
  auto connected =
      co_await connect_trainer(std::move(address), std::move(protocol), app, std::move(states), std::move(clock));
  if (!connected) co_return std::unexpected(std::move(connected.error()));
  co_return nullptr;
}

runtime::Task<CommandResult> disconnect_device(state::AppHandle& app, state::AppStateCell state,
                                               ble::TrainerSlot trainer, state::SharedTrainerCancel trainer_cancel) {
  LOG_INFO(kTarget, "Disconnecting trainer");
  {
    // The loop's token is cancelled before the trainer is disconnected; an empty slot means no
    // loop to stop.
    auto slot = co_await trainer_cancel.slot->lock();
    if (auto token = slot.take()) {
      token->cancel();
      LOG_INFO(kTarget, "Cancelled trainer reconnect loop");
    }
  }
  {
    auto slot = co_await trainer->lock();
    // An empty slot and a slot holding null both skip the disconnect. Its result is ignored, so a
    // failed disconnect still reports the trainer as disconnected.
    if (auto connected = slot.take().value_or(nullptr)) {
      (void)co_await connected->disconnect();
    }
  }
  auto s = co_await state->lock();
  s->connection.trainer_connected = false;
  s->connection.trainer_status = ble::DevicePhase::Disconnected;
  emit_connection_update(app, s->connection);
  co_return nullptr;
}

runtime::Task<CommandResult> get_connection_status(state::AppStateCell state) {
  nlohmann::ordered_json out;
  {
    auto s = co_await state->lock();
    // Serialised under the lock, then returned after the lock is released.
    to_json(out, s->connection);
  }
  co_return out;
}

}  // namespace tandrel::commands
