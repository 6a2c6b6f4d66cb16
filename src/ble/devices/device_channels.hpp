#pragma once
// The sending ends of the bridge's channels as the device tasks use them.
#include <string>

#include "ble/device_status.hpp"
#include "ble/telemetry_sample.hpp"
#include "runtime/channel.hpp"

namespace tandrel::ble {

using ActionSender = runtime::Sender<std::string>;
using StatusSender = runtime::Sender<DeviceStatus>;
using TelemetrySender = runtime::Sender<TelemetrySample>;

}  // namespace tandrel::ble
