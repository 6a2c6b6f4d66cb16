#pragma once
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace tandrel::commands {

// What a command hands back to the interface: its JSON result (null for none) or the error text
// that rejects the call, unchanged.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;

}  // namespace tandrel::commands
