// Choosing the Bluetooth backend; this file names BlueZ, so it belongs to the platform library.
#include <chrono>

#include "app/ble_backend.hpp"
#include "app/exit_step.hpp"
#include "app/simulator_setup.hpp"
#include "ble/bluez/bluez_backend.hpp"
#include "ble/devices/adapter.hpp"
#include "log/log.hpp"

namespace tandrel::app {

namespace {
constexpr auto kTarget = "tandrel_app_lib::ble";
// BlueZ keeps a link up after the program that asked for it has gone; leaving waits this long at
// most for the disconnects.
constexpr auto kExitDisconnectBound = std::chrono::seconds(1);
}  // namespace

std::shared_ptr<void> install_ble_backend(asio::any_io_executor executor) {
  if (simulator_requested()) {
    auto installed = install_simulator(std::move(executor));
    if (!installed) LOG_ERROR("tandrel_app_lib", "{}", installed.error());
    return installed ? *installed : nullptr;
  }
  auto backend = std::make_shared<ble::bluez::BluezBackend>();
  ble::set_platform_manager_factory([manager = backend->manager()] { return manager; });
  set_exit_step([weak = std::weak_ptr(backend)] {
    if (auto held = weak.lock()) held->disconnect_connected(kExitDisconnectBound);
  });
  LOG_INFO(kTarget, "Using BlueZ for Bluetooth LE");
  return backend;
}

}  // namespace tandrel::app
