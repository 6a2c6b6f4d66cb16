#pragma once
// The locked application state and the shared holders of the backend's long-lived values.
//
// A cell is a value shared by reference counting behind an asynchronous mutex; it is created once
// at start-up and never replaced, only its content changes under the lock. A slot is a cell whose
// content is optional: it starts empty (the Bridge slot excepted) and is filled, replaced and
// emptied under its lock; taking its content leaves it empty.
//
// Lock order: whoever holds the AppState lock and needs the trainer slot takes the trainer slot
// second, never the other way round (the bridge holds both across a whole trainer write; use
// lock_state_then_trainer). Whoever needs both the server handles and the MyWhoosh-sender slot
// takes the server handles first. Every other user holds one cell or slot at a time. The AppState
// lock may be held across an event emission and a save of config.json, never while waiting for a
// Bluetooth scan or connection.
#include <memory>
#include <optional>
#include <utility>

#include "ble/devices/trainer.hpp"
#include "config/config_file.hpp"
#include "config/config_model.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/cell.hpp"
#include "runtime/task.hpp"
#include "state/connection_status.hpp"
#include "state/gearbox.hpp"
#include "state/telemetry.hpp"

// What the slots hold is defined by the tasks that fill them.
namespace tandrel::ble {
class Adapter;
}  // namespace tandrel::ble

namespace tandrel::state {

class MyWhooshSender;

// Every field is read and written only under the AppState lock; code that needs the
// configuration for longer takes a copy.
struct AppState {
  config::AppConfig config;
  state::Gearbox gearbox;
  state::ConnectionStatus connection;
  state::Telemetry telemetry;
  // Why config.json could not be used at start, kept until the interface takes it to tell the rider.
  std::optional<config::ConfigLoadProblem> config_load_problem;

  // The configuration first, then the gearbox built from it, the default connection status and
  // the zero telemetry.
  explicit AppState(config::AppConfig loaded);
};

using AppStateCell = std::shared_ptr<runtime::Cell<AppState>>;
AppStateCell make_app_state(config::AppConfig loaded);

// The sender into the running MyWhoosh Link server's queue of control objects.
using MyWhooshSenderSlot = std::shared_ptr<runtime::Slot<std::shared_ptr<MyWhooshSender>>>;
// The cancellation token of the controller task.
using SquareCancelSlot = std::shared_ptr<runtime::Slot<runtime::CancellationToken>>;

// The cancellation token of the trainer link loop. A slot of the same kind as the controller's,
// wrapped in a type of its own because the window layer's state registry keeps one value per type.
struct SharedTrainerCancel {
  std::shared_ptr<runtime::Slot<runtime::CancellationToken>> slot =
      std::make_shared<runtime::Slot<runtime::CancellationToken>>();
};

// Both locks in the only order allowed: AppState, then the trainer slot. Members are destroyed
// in reverse, so dropping the pair releases the trainer slot first.
struct StateAndTrainer {
  runtime::Cell<AppState>::Guard state;
  runtime::Slot<std::shared_ptr<ble::Trainer>>::Guard trainer;
};
runtime::Task<StateAndTrainer> lock_state_then_trainer(const AppStateCell& state, const ble::TrainerSlot& trainer);

}  // namespace tandrel::state
