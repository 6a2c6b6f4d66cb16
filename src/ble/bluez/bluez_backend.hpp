#pragma once
// The BlueZ backend of the central API: the computer's Bluetooth adapter through bluetoothd's
// D-Bus interface (org.bluez Adapter1, Device1, GattService1, GattCharacteristic1), with GDBus on
// a thread of its own. Nothing of GLib shows here, so the program's composition can hold it.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "ble/central.hpp"

namespace tandrel::ble::bluez {

class BusThread;
class Session;

struct BluezOptions {
  // The bus bluetoothd is on; empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS, or its standard
  // socket).
  std::optional<std::string> bus_address;
};

class BluezBackend {
 public:
  // Starts the bus thread; the bus is connected on first use.
  explicit BluezBackend(BluezOptions options = {});
  // Ends the session: streams end, calls in flight fail.
  ~BluezBackend();
  BluezBackend(const BluezBackend&) = delete;
  BluezBackend& operator=(const BluezBackend&) = delete;

  // The entry object: lists the powered adapters, in path order.
  std::shared_ptr<Manager> manager() const;

  // BlueZ keeps a link up after the program that asked for it has gone: on the way out, this
  // disconnects every device that this program connected and that is still connected. Returns once
  // BlueZ has answered for each, or after `bound`. Not from the bus thread.
  void disconnect_connected(std::chrono::milliseconds bound);

 private:
  std::shared_ptr<BusThread> bus_;
  std::shared_ptr<Session> session_;
};

}  // namespace tandrel::ble::bluez
