#pragma once
// The program's Bluetooth backend: BlueZ on the system bus, or the simulator when TANDREL_BLE is
// "sim" (see simulator_setup.hpp).
#include <memory>

#include <asio/any_io_executor.hpp>

namespace tandrel::app {

// Makes the chosen backend the one init_adapter uses. With BlueZ, the exit step disconnects the
// devices the program connected, bounded to one second. The result keeps the backend alive.
std::shared_ptr<void> install_ble_backend(asio::any_io_executor executor);

}  // namespace tandrel::app
