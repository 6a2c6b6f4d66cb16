/*
 * Handles the lifecycle events. Setup emits the first gearbox state and starts the supervised
 * bridge loop on the road executor. A bridge fault is reported and shown to the interface as an
 * error phase for both devices. Destroying the main window runs the exit step and ends the
 * process.
 */
#include "app/lifecycle.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/exit_step.hpp"
#include "bridge/bridge_loop.hpp"
#include "log/log.hpp"
#include "runtime/fault.hpp"
#include "runtime/road.hpp"
#include "runtime/spawn.hpp"
#include "state/events.hpp"

namespace tandrel::app {

namespace {
constexpr auto kTarget = "tandrel_app_lib";
}

void setup_hook(const asio::any_io_executor& executor, std::shared_ptr<state::AppHandle> app,
                bridge::BridgeSlot bridge_slot, state::AppStateCell state) {
  runtime::spawn(executor, bridge::emit_initial_gearbox_state(app, state));
  // The bridge loop runs on the road, with the controller task and the trainer link loop.
  runtime::spawn(runtime::road_executor(executor),
                 run_bridge_supervised(std::move(bridge_slot), std::move(app), std::move(state)));
}

runtime::Task<void> run_bridge_supervised(bridge::BridgeSlot bridge_slot, std::shared_ptr<state::AppHandle> app,
                                          state::AppStateCell state) {
  // The fault is kept and handled after the try block, because co_await may not appear inside a
  // catch handler.
  std::exception_ptr fault;
  try {
    co_await bridge::start_bridge(std::move(bridge_slot), app, state);
  } catch (...) {
    fault = std::current_exception();
  }
  if (!fault) co_return;
  runtime::report_fault(fault);

  // A copy of the connection status is taken while the lock is held. The emit happens after the
  // lock is released.
  state::ConnectionStatus shown;
  {
    auto held = co_await state->lock();
    for (const auto device : {ble::Device::Square, ble::Device::Trainer}) {
      held->connection.record_phase({device, kBackendStoppedStatus});
    }
    shown = held->connection;
  }
  // A failed emit is only logged as a warning; nothing retries it.
  if (auto emitted = app->emit(state::kConnectionUpdateEvent, nlohmann::ordered_json(shown)); !emitted) {
    LOG_WARN(kTarget, "Failed to emit connection-update: {}", emitted.error());
  }
}

void exit_on_main_window_destroyed(log::Logging& logging) {
  LOG_INFO(kTarget, "Main window destroyed, exiting process");
  run_exit_step();
  logging.drain(std::chrono::milliseconds(200));
  // The next step, _Exit, does not flush stdio buffers or run destructors, so the buffers are
  // flushed here first.
  std::fflush(nullptr);
  std::_Exit(0);
}

// Each step's result is discarded, so a failed show still lets unminimize and focus run.
void bring_main_window_forward(const WindowSteps& steps) {
  (void)steps.show(kMainWindowLabel);
  (void)steps.unminimize(kMainWindowLabel);
  (void)steps.focus(kMainWindowLabel);
}

}  // namespace tandrel::app
