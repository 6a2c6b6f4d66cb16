/*
 * Keeps the backend's live view of bluetoothd on the bus thread. when_ready builds a private
 * system-bus connection and a GDBus object manager client for org.bluez. It replays the objects
 * already there, then follows the manager's signals to keep adapters, devices, per-device links
 * and service-resolution waiters current. Method calls go through call(), which records each
 * cancellable so that shutdown can cancel the call and drain it. Losing the bus tears everything
 * down through lose_everything and marks the session Failed, so the next when_ready reconnects.
 * Only discovered_ is shared with other threads, behind its mutex.
 */
#include "ble/bluez/session.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"

namespace tandrel::ble::bluez {

namespace {

using namespace std::chrono_literals;

// How long the end of the session waits for its cancelled calls to come back.
constexpr auto kShutdownDrain = 2s;

// Formats bytes[0] to bytes[5] as uppercase hex pairs joined by colons; for example bytes 0x0A,
// 0x1B, 0x2C, 0x3D, 0x4E, 0x5F give "0A:1B:2C:3D:4E:5F".
std::string address_text(const BDAddr& address) {
  return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", address.bytes[0], address.bytes[1], address.bytes[2],
                     address.bytes[3], address.bytes[4], address.bytes[5]);
}

// Turns a GIO error into a CallError. A remote D-Bus error keeps its error name and the message
// without its remote prefix. A timeout gets its own text naming the limit, so 5000 ms gives "No
// answer from bluetoothd within 5000 ms". Any other local error keeps an empty name and GLib's
// message.
CallError call_error(const GError* error, std::chrono::milliseconds timeout) {
  CallError out;
  if (g_dbus_error_is_remote_error(error)) {
    gchar* name = g_dbus_error_get_remote_error(error);
    out.name = name;
    g_free(name);
    // Stripping rewrites the message in place, so it works on a copy; the caller's error stays
    // untouched and stays owned by the caller.
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    out.text = copy->message;
    g_error_free(copy);
    return out;
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    out.text = fmt::format("No answer from bluetoothd within {} ms", timeout.count());
    return out;
  }
  out.text = error->message;
  return out;
}

// Reads a boolean from an a{sv} property dictionary. It returns nullopt when the key is absent or
// not a boolean, which lets callers tell "not in this change" from false.
std::optional<bool> bool_in(GVariant* dictionary, const char* key) {
  gboolean value = FALSE;
  if (!g_variant_lookup(dictionary, key, "b", &value)) return std::nullopt;
  return value != FALSE;
}

// The device's object path that a characteristic's path lies under.
std::string device_of(const std::string& path) {
  // For example, ".../dev_AA_BB_CC_DD_EE_FF/service0010/char0012" gives
  // ".../dev_AA_BB_CC_DD_EE_FF". A path with no slash after the device part maps to itself, and a
  // path without "/dev_" gives an empty string that matches no link.
  const auto dev = path.find("/dev_");
  if (dev == std::string::npos) return {};
  return path.substr(0, path.find('/', dev + 1));
}

std::optional<BDAddr> address_from_path(const std::string& device_path) {
  // Uses the last "/dev_" in the path, then turns underscores into colons, so
  // ".../dev_AA_BB_CC_DD_EE_FF" becomes "AA:BB:CC:DD:EE:FF" for parse_bdaddr.
  const auto dev = device_path.rfind("/dev_");
  if (dev == std::string::npos) return std::nullopt;
  std::string text = device_path.substr(dev + 5);
  std::replace(text.begin(), text.end(), '_', ':');
  return parse_bdaddr(text);
}

// The object manager client's interfaces are GDBusProxy instances. The caller receives the new
// reference that g_dbus_object_manager_get_interface returns and must own it.
template <class T>
T* take_interface(GDBusInterface* interface) {
  return interface == nullptr ? nullptr : reinterpret_cast<T*>(interface);
}

}  // namespace

// Discovery keeps a reference to this session. No bus work happens here; the connection is made by
// the first when_ready.
Session::Session(std::shared_ptr<BusThread> bus, std::optional<std::string> bus_address)
    : bus_(std::move(bus)), bus_address_(std::move(bus_address)), discovery_(std::make_unique<Discovery>(*this)) {}

Session::~Session() = default;

// Returns a copy taken under the lock, so callers on other threads get a stable list; an unknown
// address gives an empty list.
std::vector<Characteristic> Session::discovered(const BDAddr& address) const {
  const std::lock_guard lock(discovered_mutex_);
  const auto it = discovered_.find(address);
  return it == discovered_.end() ? std::vector<Characteristic>{} : it->second;
}

// The list is built before the lock is taken. An empty result erases the entry, so "never
// discovered" and "link down" read the same through discovered().
void Session::set_discovered(const BDAddr& address, const std::vector<FoundCharacteristic>& found) {
  std::vector<Characteristic> characteristics;
  for (const auto& f : found) characteristics.push_back(f.characteristic);
  const std::lock_guard lock(discovered_mutex_);
  if (characteristics.empty()) {
    discovered_.erase(address);
  } else {
    discovered_[address] = std::move(characteristics);
  }
}

// ---- connection and readiness ----------------------------------------------------------------

void Session::when_ready(std::function<void(CentralResult<>)> then) {
  // Checks run in order: a shut-down session refuses, a ready one answers at once, and otherwise
  // the caller is queued. Only a session that is not already Connecting starts a connection, so
  // Idle and Failed sessions retry and concurrent callers share one attempt.
  if (shut_down_) return then(std::unexpected(std::string(kBackendStopped)));
  if (state_ == State::Ready) return then({});
  // Queued before connect_bus runs, because connect_bus answers synchronously through on_manager
  // or fail, and both of those drain this list.
  ready_waiters_.push_back(std::move(then));
  if (state_ != State::Connecting) connect_bus();
}

void Session::connect_bus() {
  state_ = State::Connecting;
  std::string address;
  if (bus_address_) {
    address = *bus_address_;
  } else {
    GError* error = nullptr;
    // The address GLib finds for the system bus honours DBUS_SYSTEM_BUS_ADDRESS; any failure ends
    // the attempt through fail.
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (found == nullptr) {
      // Frees the error when this scope ends, after its message has been formatted into the
      // reason.
      const ErrorPtr owned(error);
      return fail(fmt::format("No address for the system bus: {}", error->message));
    }
    address = found;
    g_free(found);
  }
  // Both made here, synchronously: GDBus runs an asynchronous set-up on a pool thread, whose
  // signal subscriptions would then be served by the process's default main context (the GTK
  // thread's). The bus is local and the wait is this thread's alone.
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    const ErrorPtr owned(error);
    return fail(fmt::format("Cannot connect to the system bus: {}", error->message));
  }
  connection_.reset(connection);
  // With exit-on-close off, a closed bus never ends the process; on_closed handles the loss
  // instead.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  // Registered with this as its data, which lets lose_everything and shutdown remove every handler
  // of this session in one call.
  g_signal_connect(connection, "closed", G_CALLBACK(&Session::on_closed), this);
  // Created with auto-start turned off, so the manager is built even while org.bluez has no owner.
  // bluetoothd is never started on its behalf.
  GDBusObjectManager* manager =
      g_dbus_object_manager_client_new_sync(connection, G_DBUS_OBJECT_MANAGER_CLIENT_FLAGS_DO_NOT_AUTO_START,
                                            kBluezName, "/", nullptr, nullptr, nullptr, nullptr, &error);
  if (manager == nullptr) {
    const ErrorPtr owned(error);
    const std::string reason = fmt::format("Cannot read BlueZ's objects: {}", error->message);
    // Drops the connection and its closed handler before failing, so a half-built session holds no
    // GLib objects.
    lose_everything();
    return fail(reason);
  }
  on_manager(manager);
}

// Connects the manager's signals before seeding, then reads whether org.bluez currently has an
// owner. It replays the existing objects and only then becomes Ready, clears the old failure and
// answers every queued waiter with success.
void Session::on_manager(GDBusObjectManager* manager) {
  manager_.reset(manager);
  g_signal_connect(manager, "object-added", G_CALLBACK(&Session::on_object_added), this);
  g_signal_connect(manager, "object-removed", G_CALLBACK(&Session::on_object_removed), this);
  g_signal_connect(manager, "interface-added", G_CALLBACK(&Session::on_interface_added), this);
  g_signal_connect(manager, "interface-removed", G_CALLBACK(&Session::on_interface_removed), this);
  g_signal_connect(manager, "interface-proxy-properties-changed", G_CALLBACK(&Session::on_properties_changed), this);
  g_signal_connect(manager, "notify::name-owner", G_CALLBACK(&Session::on_name_owner), this);
  gchar* owner = g_dbus_object_manager_client_get_name_owner(G_DBUS_OBJECT_MANAGER_CLIENT(manager));
  owner_present_ = owner != nullptr;
  g_free(owner);
  if (!owner_present_) LOG_WARN(kLogTarget, "bluetoothd is not running; waiting for it on the system bus");
  // Seeding runs before the state turns Ready, so waiters already see the adapters and devices
  // that exist.
  seed_objects();
  state_ = State::Ready;
  failure_.clear();
  for (auto& waiter : std::exchange(ready_waiters_, {})) waiter({});
}

// Replays each existing object through object_added, so devices already known to BlueZ emit
// DeviceDiscovered just like new ones. The list holds its own references, freed afterwards.
void Session::seed_objects() {
  GList* objects = g_dbus_object_manager_get_objects(manager_.get());
  for (GList* l = objects; l != nullptr; l = l->next) object_added(G_DBUS_OBJECT(l->data));
  g_list_free_full(objects, g_object_unref);
}

// The reason stays in failure_, where call and resolve_adapter show it until a later connection
// succeeds.
void Session::fail(const std::string& reason) {
  LOG_WARN(kLogTarget, "{}", reason);
  state_ = State::Failed;
  failure_ = reason;
  for (auto& waiter : std::exchange(ready_waiters_, {})) waiter(std::unexpected(reason));
}

// For each device that was connected, ends its link and emits DeviceDisconnected. It fails every
// services waiter, forgets all per-device and per-adapter state and resets discovery. Handlers are
// removed before the manager and connection are released, so no signal can reach this session
// afterwards.
void Session::lose_everything() {
  std::vector<std::string> connected;
  for (const auto& [path, device] : devices_) {
    if (device.connected) connected.push_back(path);
  }
  for (const auto& path : connected) {
    const auto address = devices_[path].address;
    link_down(path);
    emit({CentralEvent::Kind::DeviceDisconnected, PeripheralId{address}});
  }
  // Device paths are collected first because fail_waiters erases from waiters_ and runs replies. A
  // path that is listed twice finds no waiters the second time.
  std::vector<std::string> waiting;
  for (const auto& [key, waiter] : waiters_) waiting.push_back(waiter.device_path);
  for (const auto& path : waiting) fail_waiters(path, "The connection to bluetoothd was lost");
  devices_.clear();
  adapters_.clear();
  links_.clear();
  connected_by_us_.clear();
  discovery_->reset();
  if (manager_) g_signal_handlers_disconnect_by_data(manager_.get(), this);
  manager_.reset();
  if (connection_) g_signal_handlers_disconnect_by_data(connection_.get(), this);
  connection_.reset();
}

// Reports the loss after lose_everything has cleaned up; fail leaves the state Failed, so the next
// when_ready connects again.
void Session::on_closed(GDBusConnection*, gboolean, GError* error, gpointer self) {
  auto& session = *static_cast<Session*>(self);
  const std::string reason = error != nullptr ? error->message : "closed";
  session.lose_everything();
  session.fail(fmt::format("The connection to the system bus closed: {}", reason));
}

// Runs once; later calls return at once. Each timeout source is destroyed before its reply runs,
// so it cannot answer a second time. The in-flight calls are then cancelled, and the bus context
// is iterated for up to two seconds so that each callback can run and erase itself. The loop
// sleeps 1 ms whenever nothing was dispatched. Only after that are the GLib objects and remaining
// state released.
void Session::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  discovery_->close();
  for (auto& waiter : std::exchange(ready_waiters_, {})) waiter(std::unexpected(std::string(kBackendStopped)));
  for (auto& [key, waiter] : std::exchange(waiters_, {})) {
    g_source_destroy(waiter.timeout.get());
    waiter.reply(std::unexpected(std::string(kBackendStopped)));
  }
  for (GCancellable* call : calls_in_flight_) g_cancellable_cancel(call);
  // Cancelled calls come back through the context; none may outlive the session.
  const auto until = std::chrono::steady_clock::now() + kShutdownDrain;
  while (!calls_in_flight_.empty() && std::chrono::steady_clock::now() < until) {
    if (!g_main_context_iteration(bus_->context(), FALSE)) std::this_thread::sleep_for(1ms);
  }
  if (manager_) g_signal_handlers_disconnect_by_data(manager_.get(), this);
  manager_.reset();
  if (connection_) g_signal_handlers_disconnect_by_data(connection_.get(), this);
  connection_.reset();
  links_.clear();
  event_streams_.clear();
  devices_.clear();
  adapters_.clear();
  connected_by_us_.clear();
}

// ---- calls -----------------------------------------------------------------------------------

void Session::call(const std::string& path, const char* interface, const char* method, GVariant* parameters,
                   std::chrono::milliseconds timeout, GCancellable* cancellable, std::function<void(CallResult)> done) {
  // Without a connection the call fails at once. The parameters are sunk and unreffed so a
  // floating variant the caller passed is still consumed. The text prefers kBackendStopped, then
  // the stored failure, then a generic one.
  if (shut_down_ || !connection_) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    const std::string text =
        shut_down_ ? kBackendStopped : (failure_.empty() ? "Not connected to bluetoothd" : failure_);
    return done(std::unexpected(CallError{"", text}));
  }
  struct Pending {
    std::shared_ptr<Session> session;
    std::function<void(CallResult)> done;
    ObjectPtr<GCancellable> cancellable;
    std::chrono::milliseconds timeout;
  };
  // The call always has a cancellable: it holds an extra reference on the caller's or makes a new
  // one, and records it so shutdown can cancel the call.
  GCancellable* owned = cancellable != nullptr ? G_CANCELLABLE(g_object_ref(cancellable)) : g_cancellable_new();
  calls_in_flight_.insert(owned);
  // The shared_ptr in Pending keeps the session alive until the reply arrives; the callback
  // deletes Pending through its unique_ptr.
  auto* pending = new Pending{shared_from_this(), std::move(done), ObjectPtr<GCancellable>(owned), timeout};
  g_dbus_connection_call(
      connection_.get(), kBluezName, path.c_str(), interface, method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()), owned,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        // The cancellable leaves the set before done runs, which is what lets the drain loop in
        // shutdown end.
        pending->session->calls_in_flight_.erase(pending->cancellable.get());
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        const ErrorPtr owned_error(error);
        if (reply == nullptr) return pending->done(std::unexpected(call_error(error, pending->timeout)));
        // On success the reply variant passes into a VariantPtr, so done owns it.
        pending->done(VariantPtr(reply));
      },
      pending);
}

// ---- adapters --------------------------------------------------------------------------------

ObjectPtr<GDBusProxy> Session::proxy(const std::string& path, const char* interface) const {
  // Returns null when there is no manager or the object lacks that interface.
  if (!manager_) return nullptr;
  return ObjectPtr<GDBusProxy>(
      take_interface<GDBusProxy>(g_dbus_object_manager_get_interface(manager_.get(), path.c_str(), interface)));
}

// Walks adapters_ in path order. An adapter whose Powered property is missing, not a boolean or
// false counts as off.
std::vector<std::string> Session::powered_adapters() const {
  std::vector<std::string> out;
  for (const auto& path : adapters_) {
    const auto adapter = proxy(path, kAdapterInterface);
    if (!adapter) continue;
    const VariantPtr powered(g_dbus_proxy_get_cached_property(adapter.get(), "Powered"));
    if (powered && g_variant_is_of_type(powered.get(), G_VARIANT_TYPE_BOOLEAN) &&
        g_variant_get_boolean(powered.get())) {
      out.push_back(path);
    }
  }
  return out;
}

// A current adapter still present is kept even when it is powered off. Otherwise the first powered
// adapter replaces it. For example, with current "/org/bluez/hci0" gone and only hci1 powered, it
// logs the swap and current becomes hci1. Without any powered adapter, the reason names the first
// cause found: no bluetoothd, no adapter, then the first adapter being off.
CentralResult<std::string> Session::resolve_adapter(std::string& current) {
  if (shut_down_) return std::unexpected(std::string(kBackendStopped));
  if (state_ != State::Ready)
    return std::unexpected(failure_.empty() ? std::string("Not connected to bluetoothd") : failure_);
  if (!current.empty() && adapters_.contains(current)) return current;
  const auto powered = powered_adapters();
  if (powered.empty()) {
    if (!owner_present_) return std::unexpected(std::string("bluetoothd is not running"));
    if (adapters_.empty()) return std::unexpected(std::string("No Bluetooth adapter"));
    return std::unexpected(fmt::format("Bluetooth adapter {} is powered off", *adapters_.begin()));
  }
  if (!current.empty()) LOG_INFO(kLogTarget, "Using Bluetooth adapter {} in place of {}", powered.front(), current);
  current = powered.front();
  return current;
}

// ---- devices ---------------------------------------------------------------------------------

std::string Session::device_path(const std::string& adapter_path, const BDAddr& address) {
  // For example, adapter "/org/bluez/hci0" and address 0A:1B:2C:3D:4E:5F give
  // "/org/bluez/hci0/dev_0A_1B_2C_3D_4E_5F". The hex is uppercase, as address_text writes it.
  std::string text = address_text(address);
  std::replace(text.begin(), text.end(), ':', '_');
  return adapter_path + "/dev_" + text;
}

std::vector<std::pair<std::string, BDAddr>> Session::devices_of(const std::string& adapter_path) const {
  std::vector<std::pair<std::string, BDAddr>> out;
  const std::string prefix = adapter_path + "/dev_";
  // lower_bound finds the first path not below the prefix; because the map is sorted, all matching
  // paths follow in a row, and the loop stops at the first that does not match.
  for (auto it = devices_.lower_bound(prefix); it != devices_.end() && it->first.starts_with(prefix); ++it) {
    out.emplace_back(it->first, it->second.address);
  }
  return out;
}

bool Session::connected(const std::string& device_path) const {
  const auto it = devices_.find(device_path);
  return it != devices_.end() && it->second.connected;
}

// Ignores unknown devices and devices already marked connected. The later Connected property
// change then finds the same value, so each connection emits one DeviceConnected.
void Session::mark_connected(const std::string& device_path) {
  const auto it = devices_.find(device_path);
  if (it == devices_.end() || it->second.connected) return;
  it->second.connected = true;
  emit({CentralEvent::Kind::DeviceConnected, PeripheralId{it->second.address}});
}

void Session::note_connected_by_us(const std::string& device_path) { connected_by_us_.insert(device_path); }

void Session::note_disconnected_by_us(const std::string& device_path) { connected_by_us_.erase(device_path); }

// Only paths that are still connected are returned; recorded paths whose link has gone are
// skipped.
std::vector<std::string> Session::connected_by_us() const {
  std::vector<std::string> out;
  for (const auto& path : connected_by_us_) {
    if (connected(path)) out.push_back(path);
  }
  return out;
}

// Also fails the device's pending waiters, drops the record of our own connection and clears the
// device's discovered list, when its path holds an address.
void Session::link_down(const std::string& device_path) {
  links_.erase(device_path);  // its notification streams end here
  fail_waiters(device_path, "Disconnected before its services were resolved");
  connected_by_us_.erase(device_path);
  if (const auto address = address_from_path(device_path)) set_discovered(*address, {});
}

// Answers at once when the device is unknown, disconnected or already resolved. Otherwise it files
// a waiter under a new key with a one-shot timeout on the bus context. The Timeout record is freed
// by the source's destroy notify once the source fires or is destroyed.
void Session::when_resolved(const std::string& device_path, std::chrono::milliseconds timeout,
                            Reply<std::vector<FoundCharacteristic>> reply) {
  const auto it = devices_.find(device_path);
  if (it == devices_.end()) return reply(std::unexpected(std::string("The device is gone")));
  if (!it->second.connected) return reply(std::unexpected(std::string("Not connected")));
  if (it->second.resolved) return reply(collect_characteristics(device_path));

  const auto key = next_waiter_++;
  // The timeout is in milliseconds, cast to the guint GLib takes.
  GSource* source = g_timeout_source_new(static_cast<guint>(timeout.count()));
  struct Timeout {
    Session* session;
    std::uint64_t key;
    std::chrono::milliseconds timeout;
  };
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        const auto& t = *static_cast<Timeout*>(data);
        // Extracting removes the waiter, so it can be answered only once; if it was already taken,
        // the node is empty and nothing is sent.
        const auto node = t.session->waiters_.extract(t.key);
        if (!node.empty()) {
          node.mapped().reply(
              std::unexpected(fmt::format("Services not resolved within {} s",
                                          std::chrono::duration_cast<std::chrono::seconds>(t.timeout).count())));
        }
        return G_SOURCE_REMOVE;
      },
      new Timeout{this, key, timeout}, [](gpointer data) { delete static_cast<Timeout*>(data); });
  // Attached to the bus thread's context, so the timeout fires on the same thread that changes
  // waiters_.
  g_source_attach(source, bus_->context());
  waiters_.emplace(key, Waiter{device_path, std::move(reply), SourcePtr(source)});
}

// Destroys each matching timeout before its reply leaves, so a timer can never answer a wait that
// has already been answered.
std::vector<Reply<std::vector<FoundCharacteristic>>> Session::take_waiters(const std::string& device_path) {
  std::vector<Reply<std::vector<FoundCharacteristic>>> replies;
  std::erase_if(waiters_, [&](auto& entry) {
    if (entry.second.device_path != device_path) return false;
    g_source_destroy(entry.second.timeout.get());
    replies.push_back(std::move(entry.second.reply));
    return true;
  });
  return replies;
}

// Reads the characteristics only when someone is waiting, and sends every waiter the same list.
void Session::services_resolved(const std::string& device_path) {
  auto replies = take_waiters(device_path);
  if (replies.empty()) return;
  const auto found = collect_characteristics(device_path);
  for (auto& reply : replies) reply(found);
}

void Session::fail_waiters(const std::string& device_path, const std::string& reason) {
  for (auto& reply : take_waiters(device_path)) reply(std::unexpected(reason));
}

// Scans every object under the device path that carries the characteristic interface and a UUID
// that parses. The service UUID falls back to Uuid{} when the service or its UUID is missing. The
// sorted result replaces the link's characteristics, creating the link if needed, and also updates
// discovered_.
std::vector<FoundCharacteristic> Session::collect_characteristics(const std::string& device_path) {
  std::vector<FoundCharacteristic> found;
  if (!manager_) return found;
  // The trailing slash keeps the matches to objects below the device, leaving out the device
  // object itself.
  const std::string prefix = device_path + "/";
  GList* objects = g_dbus_object_manager_get_objects(manager_.get());
  for (GList* l = objects; l != nullptr; l = l->next) {
    const std::string path = g_dbus_object_get_object_path(G_DBUS_OBJECT(l->data));
    if (!path.starts_with(prefix)) continue;
    const auto characteristic = proxy(path, kCharacteristicInterface);
    if (!characteristic) continue;
    const VariantPtr uuid(g_dbus_proxy_get_cached_property(characteristic.get(), "UUID"));
    const VariantPtr service(g_dbus_proxy_get_cached_property(characteristic.get(), "Service"));
    if (!uuid || !g_variant_is_of_type(uuid.get(), G_VARIANT_TYPE_STRING)) continue;
    const auto parsed = Uuid::parse(g_variant_get_string(uuid.get(), nullptr));
    if (!parsed) continue;
    Uuid service_uuid;
    if (service && g_variant_is_of_type(service.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
      if (const auto s = proxy(g_variant_get_string(service.get(), nullptr), kServiceInterface)) {
        const VariantPtr text(g_dbus_proxy_get_cached_property(s.get(), "UUID"));
        if (text && g_variant_is_of_type(text.get(), G_VARIANT_TYPE_STRING)) {
          service_uuid = Uuid::parse(g_variant_get_string(text.get(), nullptr)).value_or(Uuid{});
        }
      }
    }
    found.push_back({Characteristic{*parsed, service_uuid}, path});
  }
  g_list_free_full(objects, g_object_unref);
  // Object paths carry the attribute handles: path order is the device's own order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  links_[device_path].characteristics = found;
  if (const auto address = address_from_path(device_path)) set_discovered(*address, found);
  return found;
}

// Finds the first match in path order and needs the link that collect_characteristics filled;
// without the link it returns nullopt.
std::optional<std::string> Session::characteristic_path(const std::string& device_path, const Characteristic& c) const {
  const auto link = links_.find(device_path);
  if (link == links_.end()) return std::nullopt;
  for (const auto& found : link->second.characteristics) {
    if (found.characteristic == c) return found.path;
  }
  return std::nullopt;
}

bool Session::subscribed(const std::string& device_path, const std::string& characteristic_path) const {
  const auto link = links_.find(device_path);
  return link != links_.end() && link->second.subscribed.contains(characteristic_path);
}

// Creates the device's link if it has none yet.
void Session::note_subscribed(const std::string& device_path, const std::string& characteristic_path) {
  links_[device_path].subscribed.insert(characteristic_path);
}

void Session::add_notification_stream(const std::string& device_path, runtime::Sender<ValueNotification> stream) {
  // A device without a link has nothing to notify: its stream ends at once.
  if (!connected(device_path)) return;
  links_[device_path].streams.push_back(std::move(stream));
}

void Session::add_event_stream(runtime::Sender<CentralEvent> stream) { event_streams_.push_back(std::move(stream)); }

// ---- BlueZ's objects -------------------------------------------------------------------------

void Session::on_object_added(GDBusObjectManager*, GDBusObject* object, gpointer self) {
  static_cast<Session*>(self)->object_added(object);
}

void Session::on_object_removed(GDBusObjectManager*, GDBusObject* object, gpointer self) {
  static_cast<Session*>(self)->object_removed(object);
}

void Session::on_interface_added(GDBusObjectManager*, GDBusObject* object, GDBusInterface* interface, gpointer self) {
  static_cast<Session*>(self)->interface_added(g_dbus_object_get_object_path(object), G_DBUS_PROXY(interface));
}

void Session::on_interface_removed(GDBusObjectManager*, GDBusObject* object, GDBusInterface* interface, gpointer self) {
  static_cast<Session*>(self)->interface_removed(g_dbus_object_get_object_path(object),
                                                 g_dbus_proxy_get_interface_name(G_DBUS_PROXY(interface)));
}

void Session::on_properties_changed(GDBusObjectManagerClient*, GDBusObjectProxy* object, GDBusProxy* interface,
                                    GVariant* changed, const gchar* const*, gpointer self) {
  static_cast<Session*>(self)->properties_changed(g_dbus_object_get_object_path(G_DBUS_OBJECT(object)),
                                                  g_dbus_proxy_get_interface_name(interface), changed);
}

void Session::on_name_owner(GObject*, GParamSpec*, gpointer self) { static_cast<Session*>(self)->name_owner_changed(); }

// Feeds each interface of a new object to interface_added; the interface list holds references
// that are freed afterwards.
void Session::object_added(GDBusObject* object) {
  const std::string path = g_dbus_object_get_object_path(object);
  GList* interfaces = g_dbus_object_get_interfaces(object);
  for (GList* l = interfaces; l != nullptr; l = l->next) interface_added(path, G_DBUS_PROXY(l->data));
  g_list_free_full(interfaces, g_object_unref);
}

// Removal is sent only for interfaces this session tracks, as device or adapter.
void Session::object_removed(GDBusObject* object) {
  const std::string path = g_dbus_object_get_object_path(object);
  if (devices_.contains(path)) interface_removed(path, kDeviceInterface);
  if (adapters_.contains(path)) interface_removed(path, kAdapterInterface);
}

void Session::interface_added(const std::string& path, GDBusProxy* proxy) {
  const std::string interface = g_dbus_proxy_get_interface_name(proxy);
  if (interface == kDeviceInterface) return device_added(path, proxy);
  // The insert succeeds only for a new path, so a repeated signal for a known adapter does not
  // restart discovery.
  if (interface == kAdapterInterface && adapters_.insert(path).second) {
    LOG_INFO(kLogTarget, "Bluetooth adapter {} is there", path);
    discovery_->adapter_available();
  }
}

void Session::interface_removed(const std::string& path, const std::string& interface) {
  if (interface == kDeviceInterface) return device_removed(path);
  if (interface == kAdapterInterface && adapters_.erase(path) > 0) {
    LOG_WARN(kLogTarget, "Bluetooth adapter {} is gone", path);
    discovery_->lost(path);
  }
}

// The address comes from the Address property and falls back to the object path; a device with
// neither is ignored. The entry is overwritten when it already exists, but DeviceDiscovered is
// emitted only on the first insert.
void Session::device_added(const std::string& path, GDBusProxy* proxy) {
  DeviceState state;
  const VariantPtr address(g_dbus_proxy_get_cached_property(proxy, "Address"));
  std::optional<BDAddr> parsed;
  if (address && g_variant_is_of_type(address.get(), G_VARIANT_TYPE_STRING)) {
    parsed = parse_bdaddr(g_variant_get_string(address.get(), nullptr));
  }
  if (!parsed) parsed = address_from_path(path);
  if (!parsed) return;
  state.address = *parsed;
  const VariantPtr connected(g_dbus_proxy_get_cached_property(proxy, "Connected"));
  state.connected = connected && g_variant_is_of_type(connected.get(), G_VARIANT_TYPE_BOOLEAN) &&
                    g_variant_get_boolean(connected.get());
  const VariantPtr resolved(g_dbus_proxy_get_cached_property(proxy, "ServicesResolved"));
  state.resolved =
      resolved && g_variant_is_of_type(resolved.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(resolved.get());
  const bool is_new = devices_.insert_or_assign(path, state).second;
  if (is_new) emit({CentralEvent::Kind::DeviceDiscovered, PeripheralId{state.address}});
}

// The state is copied before the entry is erased, and the waiters fail first with "The device is
// gone". That leaves link_down no waiters to fail with its own reason. The erase at the end also
// covers devices that were never connected.
void Session::device_removed(const std::string& path) {
  const auto it = devices_.find(path);
  if (it == devices_.end()) return;
  const DeviceState state = it->second;
  devices_.erase(it);
  fail_waiters(path, "The device is gone");
  if (state.connected) {
    link_down(path);
    emit({CentralEvent::Kind::DeviceDisconnected, PeripheralId{state.address}});
  }
  connected_by_us_.erase(path);
}

// A device change handles Connected before ServicesResolved. For example, {Connected: false,
// ServicesResolved: false} clears resolved, ends the link and emits DeviceDisconnected; the second
// step then stores false again and sends nothing.
void Session::properties_changed(const std::string& path, const std::string& interface, GVariant* changed) {
  if (interface == kCharacteristicInterface) return value_changed(path, changed);
  if (interface == kDeviceInterface) {
    const auto it = devices_.find(path);
    if (it == devices_.end()) return;
    if (const auto connected = bool_in(changed, "Connected"); connected && *connected != it->second.connected) {
      it->second.connected = *connected;
      const auto address = it->second.address;
      if (*connected) {
        emit({CentralEvent::Kind::DeviceConnected, PeripheralId{address}});
      } else {
        // Cleared so that a later when_resolved waits for the next ServicesResolved instead of
        // answering with the old services.
        it->second.resolved = false;
        link_down(path);
        emit({CentralEvent::Kind::DeviceDisconnected, PeripheralId{address}});
      }
    }
    // The device is looked up again because link_down and the events above run other code before
    // this point.
    const auto again = devices_.find(path);
    if (again == devices_.end()) return;
    if (const auto resolved = bool_in(changed, "ServicesResolved")) {
      again->second.resolved = *resolved;
      if (*resolved) services_resolved(path);
    }
    return;
  }
  if (interface == kAdapterInterface) {
    // Powering on any adapter lets discovery resume; powering one off tells discovery that this
    // adapter was lost.
    if (const auto powered = bool_in(changed, "Powered")) {
      if (*powered) {
        LOG_INFO(kLogTarget, "Bluetooth adapter {} is powered on", path);
        discovery_->adapter_available();
      } else {
        LOG_WARN(kLogTarget, "Bluetooth adapter {} is powered off", path);
        discovery_->lost(path);
      }
    }
  }
}

// Only values of characteristics that are both subscribed and known to the device's link go out.
// The value must be a byte string, and each notification carries the characteristic's UUID.
void Session::value_changed(const std::string& characteristic_path, GVariant* changed) {
  const auto link = links_.find(device_of(characteristic_path));
  if (link == links_.end() || !link->second.subscribed.contains(characteristic_path)) return;
  const VariantPtr value(g_variant_lookup_value(changed, "Value", G_VARIANT_TYPE_BYTESTRING));
  if (!value) return;
  const auto found = std::find_if(link->second.characteristics.begin(), link->second.characteristics.end(),
                                  [&](const FoundCharacteristic& f) { return f.path == characteristic_path; });
  if (found == link->second.characteristics.end()) return;
  gsize size = 0;
  // Element size 1 reads the bytes directly; size receives their count.
  const auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value.get(), &size, 1));
  const ValueNotification notification{found->characteristic.uuid, std::vector<std::uint8_t>(bytes, bytes + size)};
  // A stream whose reader went away is forgotten; one whose reader fell behind loses this item.
  std::erase_if(link->second.streams, [&](const runtime::Sender<ValueNotification>& s) {
    const auto sent = s.try_send(notification);
    return !sent && sent.error().is_closed();
  });
}

// Acts only when ownership really changes. When bluetoothd leaves, discovery is reset because its
// scan ended with it; its return is only logged here.
void Session::name_owner_changed() {
  if (!manager_) return;
  gchar* owner = g_dbus_object_manager_client_get_name_owner(G_DBUS_OBJECT_MANAGER_CLIENT(manager_.get()));
  const bool present = owner != nullptr;
  g_free(owner);
  if (present == owner_present_) return;
  owner_present_ = present;
  if (present) {
    LOG_INFO(kLogTarget, "bluetoothd is back on the system bus");
  } else {
    LOG_WARN(kLogTarget, "bluetoothd left the system bus; waiting for it to come back");
    discovery_->reset();
  }
}

// Sends without blocking to each adapter event stream. Closed streams are dropped, and a full
// stream misses this event but stays.
void Session::emit(CentralEvent event) {
  std::erase_if(event_streams_, [&](const runtime::Sender<CentralEvent>& s) {
    const auto sent = s.try_send(event);
    return !sent && sent.error().is_closed();
  });
}

}  // namespace tandrel::ble::bluez
