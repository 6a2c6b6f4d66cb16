#pragma once
// One change of the stored configuration, as the settings and profile commands make it: the new
// record is built from a copy of the current one, written to config.json and only then put into
// AppState. A refused change or a failed write leaves AppState, the gearbox and the file as they
// were, and config_writes() keeps changes from interleaving.
#include <expected>
#include <functional>
#include <string>

#include "config/config_model.hpp"
#include "runtime/task.hpp"
#include "state/app_state.hpp"

namespace tandrel::commands {

// Builds the new record from the current one; an error refuses the change with that text.
using ConfigEdit = std::function<std::expected<config::AppConfig, std::string>(const config::AppConfig& current)>;
// Runs under the AppState lock right after the new record has been put in place.
using AfterCommit = std::function<void(state::AppState& committed)>;

// The committed record, or the refusal or the save's error text unchanged. The AppState lock is
// held only to copy the current record and to commit, never across the file write.
runtime::Task<std::expected<config::AppConfig, std::string>> change_config(const state::AppStateCell& state,
                                                                           ConfigEdit edit, AfterCommit after_commit);

}  // namespace tandrel::commands
