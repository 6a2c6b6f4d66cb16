#pragma once
// A strict JSON reader for config.json. The general-purpose library reports byte offsets and is
// lenient where the file format is not, so the file gets its own reader: whitespace is blank, tab,
// line feed and carriage return only; nothing may follow the value (a byte-order mark is an
// error); nesting is limited to 128 levels; a repeated key keeps its last value; and every error
// text ends with " at line {} column {}".
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tandrel::config {

// Integers without fraction or exponent become unsigned (when not negative) or signed values
// when they fit 64 bits; every other number is a double.
std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text);

}  // namespace tandrel::config
