#pragma once
// The backend's session with bluetoothd, on the bus thread: the private connection to the system
// bus, the view of org.bluez's objects (through GDBus's object manager client), the method calls,
// and what the central API keeps per device and per adapter: notification streams and
// subscriptions, adapter event streams, the devices this program connected, the reference-counted
// discovery. Every member is used on the bus thread only, except where said otherwise.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "ble/bluez/bus_await.hpp"
#include "ble/bluez/bus_thread.hpp"
#include "ble/bluez/discovery.hpp"
#include "ble/bluez/glib_ptr.hpp"
#include "ble/central.hpp"

namespace tandrel::ble::bluez {

inline constexpr const char* kBluezName = "org.bluez";
inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
inline constexpr const char* kServiceInterface = "org.bluez.GattService1";
inline constexpr const char* kCharacteristicInterface = "org.bluez.GattCharacteristic1";
inline constexpr const char* kLogTarget = "tandrel::bluez";

// A failed method call: the D-Bus error name (empty for local failures) and the text to show,
// which is BlueZ's own where BlueZ answered.
struct CallError {
  std::string name;
  std::string text;
};
using CallResult = std::expected<VariantPtr, CallError>;

// A characteristic as discovered, with its object path.
struct FoundCharacteristic {
  Characteristic characteristic;
  std::string path;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  // `bus_address` empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS, or the standard socket).
  Session(std::shared_ptr<BusThread> bus, std::optional<std::string> bus_address);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Any thread.
  BusThread& bus() const { return *bus_; }
  // The characteristics found by the device's last discovery; empty once its link went down.
  std::vector<Characteristic> discovered(const BDAddr& address) const;

  // Releases every GLib object and ends every stream; pending calls end as cancelled.
  void shutdown();

  // Calls `then` once the bus connection and the view of BlueZ's objects stand, or with the
  // reason they do not. A session whose connection failed or closed tries again.
  void when_ready(std::function<void(CentralResult<>)> then);

  // A method call to org.bluez, bounded by `timeout`.
  void call(const std::string& path, const char* interface, const char* method, GVariant* parameters,
            std::chrono::milliseconds timeout, GCancellable* cancellable, std::function<void(CallResult)> done);

  // ---- adapters ----
  // The adapter to use: `current` while it is there, otherwise the first powered adapter in path
  // order (and `current` becomes it); the reason when there is none.
  CentralResult<std::string> resolve_adapter(std::string& current);
  std::vector<std::string> powered_adapters() const;
  ObjectPtr<GDBusProxy> proxy(const std::string& path, const char* interface) const;
  Discovery& discovery() { return *discovery_; }

  // ---- devices ----
  static std::string device_path(const std::string& adapter_path, const BDAddr& address);
  // Device paths under the adapter, in path order.
  std::vector<std::pair<std::string, BDAddr>> devices_of(const std::string& adapter_path) const;
  bool connected(const std::string& device_path) const;
  // A Connect that BlueZ confirmed, before its property change may have arrived.
  void mark_connected(const std::string& device_path);
  // Records a connection this program asked for, so that it is closed on the way out.
  void note_connected_by_us(const std::string& device_path);
  void note_disconnected_by_us(const std::string& device_path);
  std::vector<std::string> connected_by_us() const;
  // Ends the device's notification streams and forgets its subscriptions and characteristics.
  void link_down(const std::string& device_path);

  // Replies with the device's characteristics once BlueZ has resolved its services; fails when
  // the link goes down first or `timeout` passes.
  void when_resolved(const std::string& device_path, std::chrono::milliseconds timeout,
                     Reply<std::vector<FoundCharacteristic>> reply);
  std::optional<std::string> characteristic_path(const std::string& device_path, const Characteristic& c) const;
  bool subscribed(const std::string& device_path, const std::string& characteristic_path) const;
  void note_subscribed(const std::string& device_path, const std::string& characteristic_path);
  void add_notification_stream(const std::string& device_path, runtime::Sender<ValueNotification> stream);

  // ---- adapter events ----
  void add_event_stream(runtime::Sender<CentralEvent> stream);

 private:
  enum class State { Idle, Connecting, Ready, Failed };
  struct DeviceState {
    BDAddr address;
    bool connected = false;
    bool resolved = false;
  };
  struct Waiter {
    std::string device_path;
    Reply<std::vector<FoundCharacteristic>> reply;
    SourcePtr timeout;
  };
  struct Link {
    std::vector<runtime::Sender<ValueNotification>> streams;
    std::set<std::string> subscribed;
    std::vector<FoundCharacteristic> characteristics;
  };

  void connect_bus();
  void on_manager(GDBusObjectManager* manager);
  void fail(const std::string& reason);
  void lose_everything();
  void seed_objects();

  void object_added(GDBusObject* object);
  void object_removed(GDBusObject* object);
  void interface_added(const std::string& path, GDBusProxy* proxy);
  void interface_removed(const std::string& path, const std::string& interface);
  void properties_changed(const std::string& path, const std::string& interface, GVariant* changed);
  void name_owner_changed();

  void device_added(const std::string& path, GDBusProxy* proxy);
  void device_removed(const std::string& path);
  void services_resolved(const std::string& path);
  void fail_waiters(const std::string& device_path, const std::string& reason);
  // Ends the waits on this device's services: their timeouts go and their replies are returned.
  std::vector<Reply<std::vector<FoundCharacteristic>>> take_waiters(const std::string& device_path);
  std::vector<FoundCharacteristic> collect_characteristics(const std::string& device_path);
  void value_changed(const std::string& characteristic_path, GVariant* changed);
  void emit(CentralEvent event);
  void set_discovered(const BDAddr& address, const std::vector<FoundCharacteristic>& found);

  static void on_object_added(GDBusObjectManager*, GDBusObject* object, gpointer self);
  static void on_object_removed(GDBusObjectManager*, GDBusObject* object, gpointer self);
  static void on_interface_added(GDBusObjectManager*, GDBusObject* object, GDBusInterface* interface, gpointer self);
  static void on_interface_removed(GDBusObjectManager*, GDBusObject* object, GDBusInterface* interface, gpointer self);
  static void on_properties_changed(GDBusObjectManagerClient*, GDBusObjectProxy* object, GDBusProxy* interface,
                                    GVariant* changed, const gchar* const* invalidated, gpointer self);
  static void on_name_owner(GObject*, GParamSpec*, gpointer self);
  static void on_closed(GDBusConnection*, gboolean remote_peer_vanished, GError* error, gpointer self);

  const std::shared_ptr<BusThread> bus_;
  const std::optional<std::string> bus_address_;
  std::unique_ptr<Discovery> discovery_;

  State state_ = State::Idle;
  std::string failure_;
  std::vector<std::function<void(CentralResult<>)>> ready_waiters_;
  ObjectPtr<GDBusConnection> connection_;
  ObjectPtr<GDBusObjectManager> manager_;
  std::set<GCancellable*> calls_in_flight_;
  bool shut_down_ = false;
  bool owner_present_ = false;

  std::set<std::string> adapters_;
  std::map<std::string, DeviceState> devices_;
  std::map<std::string, Link> links_;
  std::map<std::uint64_t, Waiter> waiters_;
  std::uint64_t next_waiter_ = 0;
  std::set<std::string> connected_by_us_;
  std::vector<runtime::Sender<CentralEvent>> event_streams_;

  mutable std::mutex discovered_mutex_;  // guards discovered_, read from any thread
  std::map<BDAddr, std::vector<Characteristic>> discovered_;
};

}  // namespace tandrel::ble::bluez
