#pragma once
// The configuration commands of the settings group: read, replace and reset the stored
// configuration, keeping AppState, config.json, the gearbox and (through the bridge) the trainer
// in step.
#include "bridge/bridge_channels.hpp"
#include "commands/command_result.hpp"
#include "config/config_model.hpp"
#include "runtime/task.hpp"
#include "state/app_handle.hpp"
#include "state/app_state.hpp"

namespace tandrel::commands {

// The configuration in AppState as an `AppConfig` object.
runtime::Task<CommandResult> get_config(state::AppStateCell state);

// Sanitizes `config`, writes it and, once written, rebuilds the gearbox from it, emits
// "gearbox-update" and asks the bridge for "_resync"; null. A failed write changes nothing.
runtime::Task<CommandResult> save_config(config::AppConfig config, state::AppHandle& app, state::AppStateCell state,
                                         bridge::BridgeChannels channels);

// The defaults, keeping the stored trainer, cycling app and application mode; written, then
// committed like save_config. The new configuration.
runtime::Task<CommandResult> reset_to_defaults(state::AppHandle& app, state::AppStateCell state,
                                               bridge::BridgeChannels channels);

// Why config.json could not be used at start, once: {"path", "reason"} the first time (the file,
// left in place until the first save keeps it aside, and the load's reason), null after that and
// when the file was used or absent.
runtime::Task<CommandResult> take_config_load_problem(state::AppStateCell state);

}  // namespace tandrel::commands
