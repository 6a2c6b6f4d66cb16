#pragma once
// What the device tasks report about their connection, on its way to the bridge.
#include <string>
#include <utility>

namespace tandrel::ble {

// Devices and phases as the device tasks report them: device "square" or "trainer", status
// "disconnected", "scanning", "connecting", "connected" or "reconnecting".
using StatusMessage = std::pair<std::string, std::string>;

}  // namespace tandrel::ble
