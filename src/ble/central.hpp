#pragma once
// The Bluetooth LE central API that the device code stands on. Backends: the simulator
// (ble/sim/) and BlueZ over D-Bus (ble/bluez/). Protocol code above this API never knows which
// one runs.
//
// Every operation is asynchronous. A failure is the backend's own error text, which the device
// code turns into BleError::btle (or a more specific kind with its own context).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ble/peripheral_id.hpp"
#include "ble/uuid.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble {

template <class T = void>
using CentralResult = std::expected<T, std::string>;

// What a peripheral advertised; the backend fills in what it has seen.
struct PeripheralProperties {
  std::optional<std::string> local_name;
  std::vector<Uuid> services;
  bool operator==(const PeripheralProperties&) const = default;
};

struct Characteristic {
  Uuid uuid;
  Uuid service_uuid;
  bool operator==(const Characteristic&) const = default;
};

// One value notification or indication of a subscribed characteristic.
struct ValueNotification {
  Uuid uuid;
  std::vector<std::uint8_t> value;
};

enum class WriteType { WithResponse, WithoutResponse };

struct CentralEvent {
  enum class Kind { DeviceDiscovered, DeviceConnected, DeviceDisconnected };
  Kind kind;
  PeripheralId id;
};

// Notifications and adapter events arrive on streams. Every call that opens a stream gets a
// stream of its own that receives everything from then on; a reader that falls further behind
// than kStreamCapacity loses the newest items. A stream ends (the receiver reports closed) when
// the backend drops the connection or the adapter.
inline constexpr std::size_t kStreamCapacity = 256;
using NotificationStream = runtime::Receiver<ValueNotification>;
using EventStream = runtime::Receiver<CentralEvent>;

class Peripheral {
 public:
  virtual ~Peripheral() = default;

  virtual PeripheralId id() const = 0;
  // Nothing when the backend has no properties for it.
  virtual runtime::Task<CentralResult<std::optional<PeripheralProperties>>> properties() = 0;
  virtual runtime::Task<CentralResult<bool>> is_connected() = 0;
  virtual runtime::Task<CentralResult<>> connect() = 0;
  virtual runtime::Task<CentralResult<>> disconnect() = 0;
  virtual runtime::Task<CentralResult<>> discover_services() = 0;
  // The characteristics found by the last discovery, in the backend's order.
  virtual std::vector<Characteristic> characteristics() const = 0;
  virtual runtime::Task<CentralResult<>> subscribe(Characteristic characteristic) = 0;
  virtual runtime::Task<CentralResult<NotificationStream>> notifications() = 0;
  virtual runtime::Task<CentralResult<>> write(Characteristic characteristic, std::vector<std::uint8_t> value,
                                               WriteType type) = 0;
  // Asks the platform for connection parameters that favour throughput; a backend without such
  // a request reports an error.
  virtual runtime::Task<CentralResult<>> request_throughput_connection_parameters() = 0;
};

class Adapter {
 public:
  virtual ~Adapter() = default;

  virtual runtime::Task<CentralResult<std::string>> adapter_info() = 0;
  // The peripherals the adapter knows: its cache, which scanning fills.
  virtual runtime::Task<CentralResult<std::vector<std::shared_ptr<Peripheral>>>> peripherals() = 0;
  // Scans for every device (no filter). Scans are counted: the controller task, the trainer loop
  // and the scan commands scan at the same time, and scanning goes on until every start has been
  // matched by a stop. A stop without a start does nothing.
  virtual runtime::Task<CentralResult<>> start_scan() = 0;
  virtual runtime::Task<CentralResult<>> stop_scan() = 0;
  virtual runtime::Task<CentralResult<EventStream>> events() = 0;
};

class Manager {
 public:
  virtual ~Manager() = default;
  virtual runtime::Task<CentralResult<std::vector<std::shared_ptr<Adapter>>>> adapters() = 0;
};

// The first characteristic with `uuid`, in the peripheral's order.
std::optional<Characteristic> find_characteristic(const std::vector<Characteristic>& characteristics, const Uuid& uuid);

}  // namespace tandrel::ble
