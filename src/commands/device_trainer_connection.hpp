#pragma once
// Connecting a trainer by its address text: from the adapter's cache or an active scan, into the
// trainer slot, watched by a new link loop, recorded in the connection status and in config.json.
#include <memory>
#include <string>

#include "ble/devices/adapter.hpp"
#include "bridge/bridge_channels.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "state/app_handle.hpp"
#include "state/app_state.hpp"

namespace tandrel::commands {

struct TrainerConnectionStates {
  state::AppStateCell state;
  ble::AdapterSlot adapter;
  bridge::BridgeChannels channels;
  ble::TrainerSlot trainer;
  state::SharedTrainerCancel trainer_cancel;
};

// Nothing on success, else the text the interface shows. `protocol` "zwift" selects the
// Zwift-protocol trainer, anything else FTMS.
runtime::Task<std::expected<void, std::string>> connect_trainer(std::string address, std::string protocol,
                                                                state::AppHandle& app, TrainerConnectionStates states,
                                                                std::shared_ptr<runtime::Clock> clock);

}  // namespace tandrel::commands
