#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tandrel::state {

// Which devices are connected and in which phase their connection is. The phases the devices
// report are "disconnected", "scanning", "connecting", "connected" and "reconnecting"; any other
// text is stored as it comes.
struct ConnectionStatus {
  bool square_connected = false;
  bool trainer_connected = false;
  // Nothing writes the controller's name; it stays absent.
  std::optional<std::string> square_name;
  std::optional<std::string> trainer_name;
  std::string square_status = "disconnected";
  std::string trainer_status = "disconnected";

  // Stores a phase reported for "square" or "trainer"; the device's flag follows whether the phase
  // is exactly "connected". Any other device changes nothing.
  void record_phase(std::string_view device, std::string phase);

  bool operator==(const ConnectionStatus&) const = default;
};

// Keys in the order the interface reads them; an absent name is null.
void to_json(nlohmann::ordered_json& out, const ConnectionStatus& status);

}  // namespace tandrel::state
