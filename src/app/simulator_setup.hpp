#pragma once
// The Bluetooth simulator in place of the system's adapter, for running the whole program
// without hardware: TANDREL_BLE=sim. TANDREL_SIM_SCRIPT names a file of timed controller presses
// (see ble/sim/press_script.hpp), played once the program listens to the controller's buttons.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>

#include "ble/sim/sim_world.hpp"

namespace tandrel::app {

inline constexpr const char* kBleBackendVariable = "TANDREL_BLE";
inline constexpr const char* kSimScriptVariable = "TANDREL_SIM_SCRIPT";

// True when TANDREL_BLE is "sim".
bool simulator_requested();

// Builds the simulated setup (an Elite Square and an FTMS trainer known to the adapter, a
// Zwift-protocol trainer found by scanning), makes it the platform's Bluetooth backend, logs
// what the simulated FTMS trainer is told, and plays the press script when one is named. A
// script that cannot be read or parsed is the error; the simulator is installed all the same.
std::expected<std::shared_ptr<ble::sim::SimWorld>, std::string> install_simulator(asio::any_io_executor executor);

}  // namespace tandrel::app
