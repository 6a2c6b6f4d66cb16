#pragma once
// Reading a command's JSON arguments: each key is looked up in the call's argument object and
// checked for its JSON kind and range by hand, so no value is ever truncated or wrapped. A failure
// is the whole text the calling window receives.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "config/config_model.hpp"

namespace tandrel::commands {

enum class ArgType { Text, OptionalText, I32, U16, Config };

// One JSON argument of a command: its key as it travels (camelCase) and its type.
struct ArgSpec {
  std::string_view key;
  ArgType type;
};

using ArgValue = std::variant<std::string, std::optional<std::string>, std::int32_t, std::uint16_t, config::AppConfig>;

// "invalid args `{key}` for command `{command}`: {cause}"
std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view cause);
// "command {command} missing required key {key}"
std::string missing_key_error(std::string_view command, std::string_view key);

// Takes `wanted` from `args` (the payload as the window sent it) for `command`.
std::expected<ArgValue, std::string> read_arg(std::string_view command, const nlohmann::ordered_json& args,
                                              const ArgSpec& wanted);

}  // namespace tandrel::commands
