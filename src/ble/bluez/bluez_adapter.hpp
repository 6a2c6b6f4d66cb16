#pragma once
// The computer's Bluetooth adapter through BlueZ (org.bluez.Adapter1). The handle stands for "the
// adapter in use" rather than one object path: when its adapter goes away (bluetoothd restarted,
// the dongle replaced), the next operation takes the first powered adapter there is, so the handle
// cached in the adapter slot keeps serving instead of failing until the program restarts.
#include <memory>
#include <string>

#include "ble/central.hpp"

namespace tandrel::ble::bluez {

class Session;

class BluezAdapter final : public Adapter {
 public:
  BluezAdapter(std::shared_ptr<Session> session, std::string path);

  // "hci0 (00:1A:7D:DA:71:13, name)".
  runtime::Task<CentralResult<std::string>> adapter_info() override;
  // The devices BlueZ knows under the adapter (its cache, which discovery fills), in path order.
  runtime::Task<CentralResult<std::vector<std::shared_ptr<Peripheral>>>> peripherals() override;
  // Counted: see discovery.hpp.
  runtime::Task<CentralResult<>> start_scan() override;
  runtime::Task<CentralResult<>> stop_scan() override;
  // Devices discovered, connected and disconnected (Connected turning false, or a connected device
  // removed). The stream lasts as long as the backend, across restarts of bluetoothd.
  runtime::Task<CentralResult<EventStream>> events() override;

 private:
  const std::shared_ptr<Session> session_;
  const std::shared_ptr<std::string> path_;  // bus thread only; shared with its peripherals
};

}  // namespace tandrel::ble::bluez
