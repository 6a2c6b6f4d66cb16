#pragma once
// The sending ends of the bridge's channels as the device tasks use them.
#include <string>

#include "bridge/bridge_channels.hpp"
#include "runtime/channel.hpp"

namespace tandrel::ble {

// (device, status): device "square" or "trainer".
using StatusReport = bridge::StatusMessage;
using ActionSender = runtime::Sender<std::string>;
using StatusSender = runtime::Sender<bridge::StatusMessage>;
using TelemetrySender = runtime::Sender<bridge::TelemetrySample>;

}  // namespace tandrel::ble
