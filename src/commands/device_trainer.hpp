#pragma once
// The trainer's connection commands.
#include <memory>
#include <string>

#include "commands/command_result.hpp"
#include "commands/device_trainer_connection.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "state/app_handle.hpp"
#include "state/app_state.hpp"

namespace tandrel::commands {

// Null once the trainer is connected, or connect_trainer's error text unchanged.
runtime::Task<CommandResult> connect_device(std::string address, std::string protocol, state::AppHandle& app,
                                            TrainerConnectionStates states, std::shared_ptr<runtime::Clock> clock);

// Stops the link loop, disconnects the trainer and reports it disconnected; null.
runtime::Task<CommandResult> disconnect_device(state::AppHandle& app, state::AppStateCell state,
                                               ble::TrainerSlot trainer, state::SharedTrainerCancel trainer_cancel);

// The ConnectionStatus as "connection-update" carries it.
runtime::Task<CommandResult> get_connection_status(state::AppStateCell state);

}  // namespace tandrel::commands
