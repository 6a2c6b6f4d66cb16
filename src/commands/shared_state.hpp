#pragma once
// The nine long-lived values that the commands and tasks share, built once by run() and kept
// until the process ends. Each member is a counted reference (BridgeChannels: senders, which
// share their channel); copying SharedState copies the references, never the values.
#include <memory>
#include <optional>

#include "ble/devices/adapter.hpp"
#include "bridge/bridge.hpp"
#include "bridge/bridge_channels.hpp"
#include "bridge/keyboard.hpp"
#include "runtime/clock.hpp"
#include "state/app_state.hpp"
#include "state/server_handles.hpp"

namespace tandrel::commands {

// In the order they are registered; the comment names the commands' parameter.
struct SharedState {
  state::AppStateCell state;                  // `state`
  state::ServerHandlesCell server_handles;    // `serverHandles`
  ble::AdapterSlot ble_adapter;               // `bleAdapter`
  bridge::BridgeSlot bridge;                  // only the setup handler takes it
  bridge::BridgeChannels channels;            // `channels`, no lock
  ble::TrainerSlot trainer;                   // `trainer`
  state::MyWhooshSenderSlot mywhoosh_tx;      // `mywhooshTx`
  state::SquareCancelSlot square_cancel;      // `squareCancel`
  state::SharedTrainerCancel trainer_cancel;  // `trainerCancel`
};

// What the Bridge needs from the platform.
struct BridgeSupport {
  bridge::KeyboardFactory keyboard;
  std::shared_ptr<runtime::Clock> clock;
};

// Builds the shared state in its construction order: the AppState cell (with `config`, the
// gearbox built from it and what the load found wrong with config.json), the server handles, the adapter, trainer and MyWhoosh-sender slots, the
// two cancellation slots, then the Bridge over the trainer slot, the MyWhoosh-sender slot and the
// server handles, its senders, and the Bridge slot holding it.
SharedState build_shared_state(config::AppConfig config, BridgeSupport support,
                               std::optional<config::ConfigLoadProblem> load_problem = std::nullopt);

}  // namespace tandrel::commands
