#pragma once
// A peripheral as BlueZ knows it: org.bluez.Device1 and its GATT objects under the adapter in use.
// The handle names the device by its address, so it keeps working when bluetoothd restarts or the
// adapter is replaced.
#include <memory>
#include <string>

#include "ble/central.hpp"

namespace tandrel::ble::bluez {

class Session;

class BluezPeripheral final : public Peripheral {
 public:
  // `adapter_path` is the adapter handle's current path, shared with it (bus thread only).
  BluezPeripheral(std::shared_ptr<Session> session, std::shared_ptr<std::string> adapter_path, PeripheralId id);

  PeripheralId id() const override { return id_; }
  runtime::Task<CentralResult<std::optional<PeripheralProperties>>> properties() override;
  runtime::Task<CentralResult<bool>> is_connected() override;
  runtime::Task<CentralResult<>> connect() override;
  runtime::Task<CentralResult<>> disconnect() override;
  runtime::Task<CentralResult<>> discover_services() override;
  std::vector<Characteristic> characteristics() const override;
  runtime::Task<CentralResult<>> subscribe(Characteristic characteristic) override;
  runtime::Task<CentralResult<NotificationStream>> notifications() override;
  runtime::Task<CentralResult<>> write(Characteristic characteristic, std::vector<std::uint8_t> value,
                                       WriteType type) override;
  // BlueZ offers no request for connection parameters: always an error, and the link keeps the
  // parameters that the kernel and the device agreed on.
  runtime::Task<CentralResult<>> request_throughput_connection_parameters() override;

 private:
  const std::shared_ptr<Session> session_;
  const std::shared_ptr<std::string> adapter_path_;
  const PeripheralId id_;
};

}  // namespace tandrel::ble::bluez
