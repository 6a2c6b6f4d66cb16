#pragma once
// The sending ends of the bridge's channels as the device tasks use them.
#include "ble/action.hpp"
#include "ble/device_status.hpp"
#include "ble/telemetry_sample.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble {

using ActionSender = runtime::Sender<Action>;
using StatusSender = runtime::Sender<DeviceStatus>;
using TelemetrySender = runtime::Sender<TelemetrySample>;

// Asks the bridge to apply the gearbox state to the trainer again, waiting for room. A bridge that
// has gone is no error.
runtime::Task<void> ask_for_resync(const ActionSender& actions);

}  // namespace tandrel::ble
