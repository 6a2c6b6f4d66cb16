#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ble/device_status.hpp"

namespace tandrel::state {

// Which devices are connected and in which phase their connection is.
struct ConnectionStatus {
  bool square_connected = false;
  bool trainer_connected = false;
  // Nothing writes the controller's name; it stays absent.
  std::optional<std::string> square_name;
  std::optional<std::string> trainer_name;
  ble::DevicePhase square_status = ble::DevicePhase::Disconnected;
  ble::DevicePhase trainer_status = ble::DevicePhase::Disconnected;

  // Stores the phase reported for the device; the device's flag follows whether it is connected.
  void record_phase(ble::DeviceStatus status);

  bool operator==(const ConnectionStatus&) const = default;
};

// Keys in the order the interface reads them; an absent name is null.
void to_json(nlohmann::ordered_json& out, const ConnectionStatus& status);

}  // namespace tandrel::state
