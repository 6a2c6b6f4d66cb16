#pragma once
// What the device tasks report about their connection, on its way to the bridge and the interface.
#include <optional>
#include <string_view>

namespace tandrel::ble {

enum class Device { Square, Trainer };

// `Error`: the device's task ended by a fault and reports nothing more.
enum class DevicePhase { Disconnected, Scanning, Connecting, Connected, Reconnecting, Error };

struct DeviceStatus {
  Device device = Device::Square;
  DevicePhase phase = DevicePhase::Disconnected;

  bool operator==(const DeviceStatus&) const = default;
};

// The texts the interface reads: "square", "trainer"; "disconnected", "scanning", "connecting",
// "connected", "reconnecting", "error".
std::string_view to_string(Device device);
std::string_view to_string(DevicePhase phase);

// The inverse of to_string, byte for byte; nothing for any other text.
std::optional<Device> parse_device(std::string_view text);
std::optional<DevicePhase> parse_phase(std::string_view text);

}  // namespace tandrel::ble
