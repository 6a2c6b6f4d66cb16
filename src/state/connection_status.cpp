#include "state/connection_status.hpp"

#include <utility>

namespace tandrel::state {

namespace {
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}
}  // namespace

void ConnectionStatus::record_phase(std::string_view device, std::string phase) {
  if (device == "trainer") {
    trainer_connected = phase == "connected";
    trainer_status = std::move(phase);
  } else if (device == "square") {
    square_connected = phase == "connected";
    square_status = std::move(phase);
  }
}

void to_json(nlohmann::ordered_json& out, const ConnectionStatus& status) {
  out = nlohmann::ordered_json::object();
  out["square_connected"] = status.square_connected;
  out["trainer_connected"] = status.trainer_connected;
  out["square_name"] = optional_text(status.square_name);
  out["trainer_name"] = optional_text(status.trainer_name);
  out["square_status"] = status.square_status;
  out["trainer_status"] = status.trainer_status;
}

}  // namespace tandrel::state
