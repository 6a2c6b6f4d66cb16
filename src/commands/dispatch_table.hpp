#pragma once
// The table of commands: names, JSON arguments and the body of each.
#include <vector>

#include "commands/dispatch.hpp"

namespace tandrel::commands {

std::vector<CommandSpec> build_command_table();

}  // namespace tandrel::commands
