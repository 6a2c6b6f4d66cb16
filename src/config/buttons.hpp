#pragma once
// The controller's twenty inputs as the interface shows them.
//
// A button code is the controller's 32-bit button mask as eight lower-case hexadecimal digits,
// the mask bytes in the order they arrive (big-endian). Each input sets one bit; "00000000"
// means no input held and a mask with several bits names no entry.
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace tandrel::config {

struct ButtonInfo {
  std::string name;   // the levers of both units share their names
  std::string label;  // a single glyph or an abbreviation
  std::string unit;   // "left" or "right"
  std::string group;  // "face" or "lever"

  nlohmann::ordered_json to_json_value() const;

  bool operator==(const ButtonInfo&) const = default;
};

// Button code -> description. Consumers find entries by code; the order is not defined.
using ButtonRegistry = std::unordered_map<std::string, ButtonInfo>;

// A new registry with the twenty inputs.
ButtonRegistry build_button_registry();

// The registry as a JSON object from code to `ButtonInfo` (we write it in ascending code order).
nlohmann::ordered_json button_registry_json(const ButtonRegistry& registry);

}  // namespace tandrel::config
