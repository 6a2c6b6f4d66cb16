#pragma once
// Keeps a connected trainer connected and feeds the bridge: telemetry from its notifications,
// detection of a dead link (adapter event, silence, end of stream) and reconnects until cancelled.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ble/central.hpp"
#include "ble/devices/device_channels.hpp"
#include "ble/devices/disconnect_signal.hpp"
#include "ble/devices/task_succession.hpp"
#include "ble/devices/trainer.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble {

// The first peripheral whose address text equals `address` byte for byte; nullptr when none.
std::shared_ptr<Peripheral> find_peripheral(std::vector<std::shared_ptr<Peripheral>> peripherals,
                                            std::string_view address);

struct TrainerLinkArgs {
  std::string address;
  std::string protocol;
  std::shared_ptr<Adapter> adapter;
  TrainerSlot trainer;
  TelemetrySender telemetry_tx;
  StatusSender status_tx;
  ActionSender action_tx;
  runtime::CancellationToken token;
  // Read when the trainer was first connected; every reconnect uses it.
  float rider_weight_kg = 75.0F;
  std::shared_ptr<runtime::Clock> clock;
  // Held until the loop has sent its last report.
  TaskLifetime lifetime;
};

// Runs until the token fires, together with one adapter-event watcher of its own.
runtime::Task<void> trainer_link_loop(TrainerLinkArgs args);

// Gives `signal` when the adapter reports the device with `address` disconnected; ends with the
// token or the adapter's event stream.
runtime::Task<void> trainer_disconnect_watcher(std::string address, std::shared_ptr<Adapter> adapter,
                                               runtime::CancellationToken token, SharedDisconnectSignal signal);

}  // namespace tandrel::ble
