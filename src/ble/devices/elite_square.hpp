#pragma once
// The Elite Square controller task: finds, connects and listens to the controller, turns button
// notifications into action ids for the bridge, and reconnects until it is cancelled.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "ble/ble_error.hpp"
#include "ble/central.hpp"
#include "ble/devices/device_channels.hpp"
#include "ble/devices/disconnect_signal.hpp"
#include "ble/devices/task_succession.hpp"
#include "ble/protocol/square_buttons.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble {

struct SquareTaskArgs {
  std::shared_ptr<Adapter> adapter;
  ButtonMapping mapping;
  ActionSender action_tx;
  StatusSender status_tx;
  runtime::CancellationToken token;
  std::shared_ptr<runtime::Clock> clock;
  // Reports wait until the task this one replaces has ended.
  TaskTurn turn;
  TaskLifetime lifetime;
};

// Runs until the token fires; every failure leads to a reconnect after a pause.
runtime::Task<void> square_task(SquareTaskArgs args);

// The first known peripheral whose advertised local name contains "SQUARE" (case-sensitive).
// A peripheral whose properties cannot be read is skipped: it may have gone since the listing.
runtime::Task<std::expected<std::shared_ptr<Peripheral>, BleError>> find_square_in_cache(Adapter& adapter);

// Gives `signal` when the adapter reports the controller disconnected; ends with `cycle_token`.
runtime::Task<void> square_disconnect_watcher(std::string square_id, std::shared_ptr<Adapter> adapter,
                                              runtime::CancellationToken cycle_token, SharedDisconnectSignal signal);

}  // namespace tandrel::ble
