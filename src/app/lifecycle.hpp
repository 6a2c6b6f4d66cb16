#pragma once
// The handlers the window layer calls on the main thread: setup, the main window's destruction
// and a second launch.
#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "ble/device_status.hpp"
#include "bridge/bridge.hpp"
#include "log/logging.hpp"
#include "runtime/task.hpp"
#include "state/app_handle.hpp"
#include "state/app_state.hpp"

namespace tandrel::app {

inline constexpr const char* kMainWindowLabel = "main";
// What the interface sees of a device while no bridge loop takes its reports any more.
inline constexpr ble::DevicePhase kBackendStoppedStatus = ble::DevicePhase::Error;

// Spawns exactly two detached tasks: the first "gearbox-update", and the bridge loop taken out of
// `bridge_slot`.
void setup_hook(const asio::any_io_executor& executor, std::shared_ptr<state::AppHandle> app,
                bridge::BridgeSlot bridge_slot, state::AppStateCell state);

// Runs the bridge loop. Should the loop fault, the fault is reported as every task fault is, and
// since nothing takes device reports any longer, both devices show kBackendStoppedStatus
// (not connected) in a "connection-update", so the interface does not go on showing a live
// system.
runtime::Task<void> run_bridge_supervised(bridge::BridgeSlot bridge_slot, std::shared_ptr<state::AppHandle> app,
                                          state::AppStateCell state);

// Logs "Main window destroyed, exiting process", runs the exit step (the Bluetooth devices this
// program connected are disconnected, bounded), gives the log writer at most 200 ms for what is
// queued, and ends the process with 0: nothing is stopped or saved.
[[noreturn]] void exit_on_main_window_destroyed(log::Logging& logging);

// Shows, unminimizes and focuses the window labelled "main"; every step runs whatever the
// previous one reported, and failures are ignored.
struct WindowSteps {
  std::function<bool(const char*label)> show, unminimize, focus;
};
void bring_main_window_forward(const WindowSteps& steps);

}  // namespace tandrel::app
