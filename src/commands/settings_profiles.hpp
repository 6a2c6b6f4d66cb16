#pragma once
// The profile commands of the settings group: list the button profiles with what a mapping editor
// needs, switch the active one, create and delete one. Each change is written to config.json and
// committed to AppState only once written.
#include <string>

#include "commands/command_result.hpp"
#include "runtime/task.hpp"
#include "state/app_handle.hpp"
#include "state/app_state.hpp"

namespace tandrel::commands {

// `ProfilesInfo`: profiles, active_profile, button_registry, available_actions.
runtime::Task<CommandResult> get_profiles(state::AppStateCell state);
runtime::Task<CommandResult> set_active_profile(std::string profile_name, state::AppHandle& app,
                                                state::AppStateCell state);
runtime::Task<CommandResult> create_profile(std::string name, state::AppStateCell state);
runtime::Task<CommandResult> delete_profile(std::string name, state::AppStateCell state);

}  // namespace tandrel::commands
