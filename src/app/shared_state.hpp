#pragma once
// The nine long-lived values that the commands and tasks share, built once by run() and kept
// until the process ends. Each member is a counted reference; copying SharedState copies the
// references, never the values.
#include <memory>

#include "app/app_state.hpp"

namespace tandrel::app {

struct SharedState {
  AppStateCell state;             // `state`
  AdapterSlot ble_adapter;        // `bleAdapter`
  TrainerSlot trainer;            // `trainer`
  MyWhooshSenderSlot mywhoosh_tx;  // `mywhooshTx`
  SquareCancelSlot square_cancel;  // `squareCancel`
  SharedTrainerCancel trainer_cancel;  // `trainerCancel`
};

// Builds the shared state in its fixed order, the AppState cell (with `config`) first.
SharedState build_shared_state(bridge::AppConfig config);

}  // namespace tandrel::app
