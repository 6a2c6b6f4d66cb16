/*
 * Records device phases into the connection record and turns it into the JSON object windows
 * receive.
 */
#include "state/connection_status.hpp"

#include <string>

namespace tandrel::state {

namespace {
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  // An absent name becomes JSON null rather than a missing key.
  if (!text) return nullptr;
  return *text;
}
}  // namespace

void ConnectionStatus::record_phase(ble::DeviceStatus status) {
  // Only the Connected phase sets the device's flag; any other phase clears it.
  const bool connected = status.phase == ble::DevicePhase::Connected;
  switch (status.device) {
    case ble::Device::Square:
      square_connected = connected;
      square_status = status.phase;
      break;
    case ble::Device::Trainer:
      trainer_connected = connected;
      trainer_status = status.phase;
      break;
  }
}

void to_json(nlohmann::ordered_json& out, const ConnectionStatus& status) {
  // Reset to an empty object so the keys come out in exactly this insertion order.
  out = nlohmann::ordered_json::object();
  out["square_connected"] = status.square_connected;
  out["trainer_connected"] = status.trainer_connected;
  out["square_name"] = optional_text(status.square_name);
  out["trainer_name"] = optional_text(status.trainer_name);
  // The phase's text is copied into a std::string for the JSON value.
  out["square_status"] = std::string(ble::to_string(status.square_status));
  out["trainer_status"] = std::string(ble::to_string(status.trainer_status));
}

}  // namespace tandrel::state
