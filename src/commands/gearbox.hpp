#pragma once
// The gearbox commands: drive and read the virtual gearbox in AppState. Each changing command
// applies one gearbox operation under the AppState lock, emits "gearbox-update" with the new state
// while still holding it, and returns that state.
#include <cstdint>
#include <memory>

#include "bridge/bridge_channels.hpp"
#include "commands/command_result.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "state/app_handle.hpp"
#include "state/app_state.hpp"
#include "state/gearbox_state.hpp"

namespace tandrel::commands {

// What the gearbox commands take: the state, the windows, the bridge's senders (so the trainer
// follows a change) and the clock that times the press acceleration.
struct GearboxAccess {
  state::AppStateCell state;
  state::AppHandle& app;
  bridge::BridgeChannels channels;
  std::shared_ptr<runtime::Clock> clock;
};

// "gearbox-update" to every window; a refused emission is of no consequence.
void emit_gearbox_state(state::AppHandle& app, const state::GearboxState& shown);

runtime::Task<CommandResult> fine_adjust(std::int32_t direction, GearboxAccess access);
// `direction` +1 is gear_up, -1 gear_down.
runtime::Task<CommandResult> shift_gear(std::int32_t direction, GearboxAccess access);
runtime::Task<CommandResult> start_ramp(std::int32_t direction, GearboxAccess access);
runtime::Task<CommandResult> stop_ramp(GearboxAccess access);
runtime::Task<CommandResult> get_gearbox_state(state::AppStateCell state);

}  // namespace tandrel::commands
