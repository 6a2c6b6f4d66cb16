#pragma once
// The controller's connection commands.
#include <memory>

#include "ble/devices/adapter.hpp"
#include "bridge/bridge_channels.hpp"
#include "commands/command_result.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "state/app_handle.hpp"
#include "state/app_state.hpp"

namespace tandrel::commands {

// Replaces the controller task by a new one with the active profile's mapping; null as soon as
// it runs, or "Adapter error: {}".
runtime::Task<CommandResult> connect_square(state::AppHandle& app, state::AppStateCell state, ble::AdapterSlot adapter,
                                            bridge::BridgeChannels channels, state::SquareCancelSlot square_cancel,
                                            std::shared_ptr<runtime::Clock> clock);

// Cancels the controller task and reports the controller disconnected; null.
runtime::Task<CommandResult> disconnect_square(state::AppHandle& app, state::AppStateCell state,
                                               state::SquareCancelSlot square_cancel);

}  // namespace tandrel::commands
