#pragma once
// The log bridge: a line of the interface written into the backend's log.
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_result.hpp"
#include "runtime/task.hpp"

namespace tandrel::commands {

inline constexpr const char* kFrontendTarget = "frontend";

// Writes "[{location}] {message}" at the level `level` names ("error", "warn", "debug", anything
// else info), target `frontend`; an absent location is "unknown". Null.
runtime::Task<CommandResult> log_from_frontend(std::string level, std::string message,
                                               std::optional<std::string> location);

// Sound behaviour: `text` with every control character written as an escape (\n, \r, \t,
// \u{..}), the line and paragraph separators included, so a forwarded text stays on its line and
// cannot pose as a line of its own.
std::string escape_controls(std::string_view text);

}  // namespace tandrel::commands
