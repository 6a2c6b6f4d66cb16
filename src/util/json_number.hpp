#pragma once
// Single-precision members of our JSON records print in their own shortest form (80.1, not
// 80.0999984741211) and always with a fraction (75.0). The JSON library keeps doubles and prints
// them shortest-first with a fraction, so we hand it the double nearest to the float's shortest text.
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tandrel::util {

// A JSON number for `value`; null when it is not finite.
inline nlohmann::ordered_json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  auto text = fmt::format("{}", value);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace tandrel::util
