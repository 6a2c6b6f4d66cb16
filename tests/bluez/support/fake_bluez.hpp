#pragma once
// A fake bluetoothd on a private D-Bus bus of its own: a dbus-daemon with its own configuration
// and address, and python-dbusmock's bluez5 template extended with GATT (fake_bluez.py). The test
// sets the fake up and plays the devices through the fake's control interface.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "support/platform/child_process.hpp"
#include "support/temp_folder.hpp"

namespace tandrel::test {

class FakeBluez {
 public:
  // Starts the bus and bluetoothd; see started().
  FakeBluez();
  ~FakeBluez();
  FakeBluez(const FakeBluez&) = delete;
  FakeBluez& operator=(const FakeBluez&) = delete;

  // Why the bus or the fake did not come up (a missing package, mostly).
  const std::expected<void, std::string>& started() const { return started_; }
  const std::string& address() const { return address_; }

  // bluetoothd going away (its process ends) and coming back (a new one, with no objects).
  void stop_bluetoothd();
  std::expected<void, std::string> start_bluetoothd();

  std::string add_adapter(const std::string& name);
  // A Bluetooth LE device in the adapter's cache; an empty name leaves Name out.
  std::string add_device(const std::string& adapter, const std::string& address, const std::string& name,
                         const std::vector<std::string>& uuids = {});
  std::string add_service(const std::string& device, std::uint16_t handle, const std::string& uuid);
  std::string add_characteristic(const std::string& service, std::uint16_t handle, const std::string& uuid,
                                 const std::vector<std::string>& flags);
  void notify(const std::string& characteristic, const std::vector<std::uint8_t>& value);
  void notify_every(const std::string& characteristic, const std::vector<std::uint8_t>& value,
                    std::chrono::milliseconds period);
  void drop_link(const std::string& device);
  void remove_device(const std::string& device);
  void set_powered(const std::string& adapter, bool powered);
  void fail_next(const std::string& path, const std::string& method, const std::string& error_name,
                 const std::string& message, unsigned times = 1);
  // Connects the device as another program would.
  void connect_as_other_client(const std::string& device);

  // How often `method` was called on `path`, and the values written to a characteristic.
  std::size_t calls(const std::string& path, const std::string& method);
  std::vector<std::vector<std::uint8_t>> writes(const std::string& characteristic);
  bool flag(const std::string& path, const std::string& interface, const std::string& property);

  GDBusConnection* connection() const { return connection_; }

 private:
  GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* parameters);
  GVariant* mock(const char* method, GVariant* parameters) { return call("/", "org.bluez.Mock", method, parameters); }
  std::string path_of(GVariant* reply);

  TempFolder dir_;
  ChildProcess bus_;
  ChildProcess bluetoothd_;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
  int launches_ = 0;
  std::expected<void, std::string> started_;
};

}  // namespace tandrel::test
