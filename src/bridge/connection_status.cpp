/*
 * Serializes a ConnectionStatus into an ordered JSON object, so the six keys come out in the order
 * written; an absent device name becomes JSON null rather than an empty string.
 */
#include "bridge/connection_status.hpp"

namespace tandrel::bridge {

namespace {
// Maps an empty optional to JSON null and a present one to its text.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}
}  // namespace

void to_json(nlohmann::ordered_json& out, const ConnectionStatus& status) {
  // Starts from an empty object, so `out` holds only these keys even if it held something before.
  out = nlohmann::ordered_json::object();
  out["square_connected"] = status.square_connected;
  out["trainer_connected"] = status.trainer_connected;
  out["square_name"] = optional_text(status.square_name);
  out["trainer_name"] = optional_text(status.trainer_name);
  out["square_status"] = status.square_status;
  out["trainer_status"] = status.trainer_status;
}

}  // namespace tandrel::bridge
