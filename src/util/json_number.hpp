#pragma once
// Numbers in our JSON texts. Single-precision members print in their own shortest form (80.1, not
// 80.0999984741211) and every floating value always has a fraction or exponent (75.0). The JSON
// library prints doubles with seventeen digits (33.566160000000004 for 33.56616), so every JSON
// text we write (config.json, command results, event payloads) goes through `dump_json`, which
// prints each floating value in the shortest form that reads back to the same double.
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tandrel::util {

// A JSON number for `value`; null when it is not finite.
inline nlohmann::ordered_json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  auto text = fmt::format("{}", value);
  return std::strtod(text.c_str(), nullptr);
}

// The shortest text that reads back to `value`, with a fraction or exponent; "null" when the value
// is not finite (JSON has no such numbers).
std::string json_float_text(double value);

// The JSON text of `value` as nlohmann's dump(indent) writes it, except for the floating numbers
// (see above). Invalid UTF-8 in strings throws, or is replaced when `replace_invalid_utf8`.
std::string dump_json(const nlohmann::ordered_json& value, int indent = -1, bool replace_invalid_utf8 = false);

}  // namespace tandrel::util
