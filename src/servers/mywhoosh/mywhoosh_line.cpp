#include "servers/mywhoosh/mywhoosh_line.hpp"

namespace tandrel::servers {

std::expected<std::string, std::string> mywhoosh_line(const nlohmann::json& control) {
  // nlohmann::json keeps object keys sorted, which is the order the line needs.
  const nlohmann::json envelope{{"InGameControls", control}, {"MessageType", "Controls"}};
  try {
    return envelope.dump() + '\n';
  } catch (const nlohmann::json::type_error& error) {
    return std::unexpected(error.what());
  }
}

}  // namespace tandrel::servers
