/*
 * Builds a fixture for the device commands in which a simulated adapter, a simulated peripheral
 * and two simulated trainers all run on one driven clock, so tests move time by hand. The rig owns
 * the application state, slots and cancel cells that the commands read and write. For its lifetime
 * it points config saving at a fresh temporary folder and records every emitted event in
 * RecordingApp. Tests install a platform manager, run commands through driven, may replace the
 * bridge tap with the real bridge loop, and call finish so no started task outlives the rig.
 */
#pragma once
// The shared states of the device commands on a simulated adapter with a driven clock, and an
// application handle that records what was emitted.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "ble/devices/adapter.hpp"
#include "ble/devices/trainer.hpp"
#include "ble/sim/sim_adapter.hpp"
#include "ble/sim/sim_elite_square.hpp"
#include "ble/support/channels.hpp"
#include "ble/support/driven.hpp"
#include "ble/support/world.hpp"
#include "bridge/bridge.hpp"
#include "bridge/bridge_loop.hpp"
#include "bridge/keyboard.hpp"
#include "commands/device_square.hpp"
#include "commands/device_trainer.hpp"
#include "commands/device_trainer_connection.hpp"
#include "config/config_file.hpp"
#include "state/app_handle.hpp"
#include "state/app_state.hpp"
#include "state/mywhoosh_sender.hpp"
#include "state/server_handles.hpp"
#include "support/log_capture.hpp"

namespace tandrel::commands::testing {

using Strings = std::vector<std::string>;

// Stands in for the application window and keeps each emit in events in call order; with refuse
// set, emit still records the event and then returns an error.
class RecordingApp final : public state::AppHandle {
 public:
  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    events.emplace_back(std::string(event), payload);
    if (refuse) return std::unexpected(std::string("window gone"));
    return {};
  }
  // The field of every "connection-update" so far, in order.
  Strings connection_field(const char* key) const {
    Strings out;
    for (const auto& [name, payload] : events) {
      // String values are kept as they are, and any other value is stored as its JSON text, so a
      // number 5 becomes "5" and a null becomes "null".
      if (name == "connection-update")
        out.push_back(payload[key].is_string() ? payload[key].get<std::string>() : payload[key].dump());
    }
    return out;
  }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
  bool refuse = false;
};

struct DeviceRig {
  // The capture comes from a fresh start, so log lines from earlier tests never reach this rig's
  // assertions.
  test::LogCapture& logs = test::LogCapture::fresh();
  // Members are initialised in declaration order, so driven must stay declared above every
  // simulated device that takes driven.clock.
  ble::testing::Driven driven;
  std::shared_ptr<ble::sim::SimAdapter> adapter = std::make_shared<ble::sim::SimAdapter>("hci0", driven.clock);
  std::shared_ptr<ble::sim::SimEliteSquare> square =
      std::make_shared<ble::sim::SimEliteSquare>(ble::testing::peripheral_id(0x10), "SQUARE 7", driven.clock);
  std::shared_ptr<ble::sim::SimFtmsTrainer> ftms = ble::testing::ftms_trainer(driven.clock);
  std::shared_ptr<ble::sim::SimZwiftTrainer> zwift = ble::testing::zwift_trainer(driven.clock);

  RecordingApp app;
  state::AppStateCell state = state::make_app_state(config::AppConfig{});
  ble::AdapterSlot adapter_slot = runtime::make_slot<std::shared_ptr<ble::Adapter>>();
  ble::TrainerSlot trainer = runtime::make_slot<std::shared_ptr<ble::Trainer>>();
  state::SharedTrainerCancel trainer_cancel;
  state::SquareCancelSlot square_cancel = runtime::make_slot<runtime::CancellationToken>();
  ble::testing::BridgeTap bridge;
  std::filesystem::path config_dir;

  DeviceRig() {
    // The name joins the process id with the steady clock's tick count, so rigs in one process, or
    // in test processes running side by side, get different folders.
    config_dir = std::filesystem::temp_directory_path() /
                 ("tandrel-device-" + std::to_string(::getpid()) + "-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(config_dir);
    // From here on, every config save made by the commands lands in this folder, not in the
    // rider's own config.
    config::set_config_path_override(config_dir / "config.json");
    // Both simulated trainers report a cadence of 90 from the start, so a test need not set it
    // before connecting.
    ftms->set_cadence(90);
    zwift->set_cadence(90);
  }
  ~DeviceRig() {
    // This undoes each process-wide change made by the constructor and by install, so the next
    // test sees the usual config path and no simulated platform manager.
    config::set_config_path_override(std::nullopt);
    ble::set_platform_manager_factory({});
    // The error_code overload of remove_all reports a failure without throwing, so the destructor
    // never throws.
    std::error_code ignored;
    std::filesystem::remove_all(config_dir, ignored);
  }

  // Ends whatever the commands started, so no task outlives the test.
  void finish() {
    // The trainer is disconnected before the square. The final 10 ms advance then lets the tasks
    // ended by both disconnects run out on the driven clock.
    driven.run(disconnect_device(app, state, trainer, trainer_cancel));
    driven.run(disconnect_square(app, state, square_cancel));
    driven.advance(std::chrono::milliseconds(10));
  }

  // The platform's Bluetooth: the simulated adapter, or none at all.
  void install_adapter() { install({adapter}); }
  void install_no_adapter() { install({}); }
  void install(std::vector<std::shared_ptr<ble::sim::SimAdapter>> adapters) {
    // One manager is made for each install, and the factory hands back that same instance on every
    // call, so every caller sees one adapter list.
    auto manager = std::make_shared<ble::sim::SimManager>(std::move(adapters), driven.clock);
    ble::set_platform_manager_factory([manager] { return manager; });
  }
  // This bundles the rig's own cells, so a trainer command works on the same state, adapter slot,
  // bridge sender, trainer slot and cancel cell that the test inspects afterwards.
  TrainerConnectionStates trainer_states() { return {state, adapter_slot, bridge.tx, trainer, trainer_cancel}; }

  template <class F>
  auto with_state(F f) {
    // The cell and f are coroutine parameters copied into the frame, not lambda captures, which
    // would dangle once the temporary lambda is gone. The result type follows from what f returns
    // for an AppState.
    auto read = [](state::AppStateCell s, F f) -> runtime::Task<decltype(f(std::declval<state::AppState&>()))> {
      auto guard = co_await s->lock();
      co_return f(*guard);
    };
    return driven.run(read(state, std::move(f)));
  }
  std::shared_ptr<ble::Trainer> trainer_in_slot() {
    auto read = [](ble::TrainerSlot s) -> runtime::Task<std::shared_ptr<ble::Trainer>> {
      auto guard = co_await s->lock();
      // An empty slot reads as nullptr.
      co_return guard->value_or(nullptr);
    };
    return driven.run(read(trainer));
  }
  // Lets driven time pass until `done` holds; false when `limit` passes first.
  bool advance_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // done is checked before each step, so a condition that is already true returns true with no
    // time passed. Otherwise the loop fails once the waited time reaches limit with done still
    // false, that is after limit / kStep steps.
    for (std::chrono::milliseconds waited{0}; !done(); waited += ble::testing::Driven::kStep) {
      if (waited >= limit) return false;
      driven.advance(ble::testing::Driven::kStep);
    }
    return true;
  }

  // The real bridge loop in place of the tap, over the rig's trainer slot and state; what it emits
  // goes to `windows`. Stopped by stop_bridge() or the token's owner.
  struct RunningBridge {
    std::shared_ptr<bridge::Bridge> bridge;
    std::shared_ptr<RecordingApp> windows = std::make_shared<RecordingApp>();
    runtime::CancellationToken stop;
    bridge::BridgeChannels channels() const { return bridge->channels(); }
  };
  RunningBridge start_bridge() {
    // The Bridge runs over the rig's trainer slot, with a sender slot and server handles of its
    // own, a keyboard whose output factory always fails with "none", and the driven clock.
    RunningBridge running;
    running.bridge = bridge::Bridge::create(bridge::BridgeLinks{
        trainer, runtime::make_slot<std::shared_ptr<state::MyWhooshSender>>(), state::make_server_handles(),
        std::make_shared<bridge::Keyboard>([] {
          return std::expected<std::unique_ptr<bridge::KeyboardOutput>, std::string>(std::unexpected("none"));
        }),
        driven.clock});
    // driven.start launches the loop without waiting for it. The loop shares the rig's state but
    // emits into windows, not into app.
    driven.start(bridge::bridge_loop(running.bridge, running.windows, state, running.stop));
    return running;
  }

  bool loop_token_stored() {
    auto read = [](state::SharedTrainerCancel c) -> runtime::Task<bool> {
      // This is true while a cancellation token is held in the trainer cancel cell.
      auto guard = co_await c.slot->lock();
      co_return guard->has_value();
    };
    return driven.run(read(trainer_cancel));
  }
};

}  // namespace tandrel::commands::testing
