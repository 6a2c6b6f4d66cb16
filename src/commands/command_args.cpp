/*
 * Reads and type-checks the named arguments of an IPC command from a JSON args object. read_arg
 * finds the key, treats a missing optional text as absent, and hands the value to convert, which
 * checks it against the ArgSpec type. Errors are wrapped in the "invalid args … for command …"
 * form, with a type mismatch or out-of-range cause inside.
 */
#include "commands/command_args.hpp"

#include <limits>

#include <fmt/format.h>

namespace tandrel::commands {

namespace {

using Json = nlohmann::ordered_json;

// How a mismatching value is named in the error: its kind, and the value itself when short.
std::string describe(const Json& value) {
  // Strings and floats are shown through dump(), so strings appear quoted and escaped.
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string: return fmt::format("string {}", value.dump());
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a value of another kind";
  }
}

std::string mismatch(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string out_of_range(const Json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

// An integer in [low, high]; a number with a fraction part is of the wrong type.
std::expected<std::int64_t, std::string> integer_in(const Json& value, std::int64_t low, std::int64_t high,
                                                    std::string_view expected) {
  // An unsigned value is never negative, so only the upper bound needs checking.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(high)) return std::unexpected(out_of_range(value, expected));
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < low || v > high) return std::unexpected(out_of_range(value, expected));
    return v;
  }
  // Floats such as 5.0 land here and are reported as a type mismatch, for example "invalid type:
  // floating point `5.0`, expected an unsigned 16-bit integer".
  return std::unexpected(mismatch(value, expected));
}

std::expected<ArgValue, std::string> convert(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::Text:
      if (!value.is_string()) return std::unexpected(mismatch(value, "a string"));
      return ArgValue(value.get<std::string>());
    case ArgType::OptionalText:
      // An explicit null is accepted only for OptionalText; Text rejects it with a mismatch.
      if (value.is_null()) return ArgValue(std::optional<std::string>());
      if (!value.is_string()) return std::unexpected(mismatch(value, "a string or null"));
      return ArgValue(std::optional<std::string>(value.get<std::string>()));
    case ArgType::I32: {
      auto v = integer_in(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                          "a signed 32-bit integer");
      if (!v) return std::unexpected(v.error());
      return ArgValue(static_cast<std::int32_t>(*v));
    }
    case ArgType::U16: {
      // For example, 70000 gives "invalid value: integer `70000`, expected an unsigned 16-bit
      // integer", and -1 is also out of range.
      auto v = integer_in(value, 0, std::numeric_limits<std::uint16_t>::max(), "an unsigned 16-bit integer");
      if (!v) return std::unexpected(v.error());
      return ArgValue(static_cast<std::uint16_t>(*v));
    }
    case ArgType::Config: {
      // Config values are checked entirely by from_ipc_args, and its error text is passed through
      // unchanged.
      auto config = config::AppConfig::from_ipc_args(value);
      if (!config) return std::unexpected(config.error());
      return ArgValue(std::move(*config));
    }
  }
  // This is reached only for an ArgType value outside the cases above.
  return std::unexpected("unknown argument type");
}

}  // namespace

std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

std::string missing_key_error(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::expected<ArgValue, std::string> read_arg(std::string_view command, const Json& args, const ArgSpec& wanted) {
  const Json* value = nullptr;
  if (args.is_object()) {
    // Args that are not an object have no keys, so every argument then counts as missing.
    if (auto it = args.find(wanted.key); it != args.end()) value = &*it;
  }
  if (value == nullptr) {
    // A missing OptionalText key counts as absent only when args is an object; for non-object args
    // it is a missing-key error.
    if (wanted.type == ArgType::OptionalText && args.is_object()) return ArgValue(std::optional<std::string>());
    // The cause repeats the key and command, for example "invalid args `name` for command `x`:
    // command x missing required key name".
    return std::unexpected(invalid_args_error(wanted.key, command, missing_key_error(command, wanted.key)));
  }
  auto converted = convert(*value, wanted.type);
  if (!converted) return std::unexpected(invalid_args_error(wanted.key, command, converted.error()));
  return converted;
}

}  // namespace tandrel::commands
