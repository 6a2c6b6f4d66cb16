/*
 * Implements the peripheral handle over BlueZ's Device1 and GATT characteristic objects. Each
 * operation is posted to the bus thread, waits for the session, and resolves the adapter path
 * shared with the adapter handle. It then derives the device's object path from that adapter and
 * the address, and either reads cached proxy properties or makes a D-Bus call whose result goes to
 * the reply. Connection and subscription state is recorded in the session after successful calls,
 * and later calls check those records first. Cancellable calls keep their own reference to the
 * task's cancellable, since the session may use it after the awaiting task is gone.
 */
#include "ble/bluez/bluez_peripheral.hpp"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "ble/bluez/session.hpp"
#include "log/log.hpp"

namespace tandrel::ble::bluez {

namespace {

using namespace std::chrono_literals;

// Bounds on BlueZ's answers. A connect takes as long as the kernel's own LE connection attempt;
// a write that has not gone through within two seconds is on a dead link.
constexpr auto kConnectTimeout = 30s;
// Used for Disconnect and StartNotify.
constexpr auto kCallTimeout = 10s;
// How long discover_services waits for the session to report the device's services resolved.
constexpr auto kResolveTimeout = 15s;
constexpr auto kWriteTimeout = 2s;

// D-Bus error names, compared with a CallResult's name; the plain texts below go to callers as
// error messages.
constexpr auto kNotConnectedError = "org.bluez.Error.NotConnected";
constexpr auto kInProgressError = "org.bluez.Error.InProgress";
constexpr auto kNotConnected = "Not connected";
constexpr auto kNoConnectionParameters =
    "BlueZ has no request for connection parameters; the link keeps those the kernel chose";

// Runs `then` with the device's object path once the session stands and an adapter is there;
// otherwise replies with the reason.
template <class T, class Then>
void with_device(const std::shared_ptr<Session>& session, const std::shared_ptr<std::string>& adapter,
                 const BDAddr& address, Reply<T> reply, Then then) {
  session->when_ready([session, adapter, address, reply, then](CentralResult<> ready) mutable {
    if (!ready) return reply(std::unexpected(ready.error()));
    auto path = session->resolve_adapter(*adapter);
    if (!path) return reply(std::unexpected(path.error()));
    // The device path is derived from the adapter path and the address, not looked up, so the
    // object may not exist on the bus; callers that need it check with proxy().
    then(Session::device_path(*path, address));
  });
}

std::string uuid_text(const Uuid& uuid) { return uuid.to_string(); }

// A reference that outlives the awaiting task, for work that the session defers.
std::shared_ptr<GCancellable> keep(GCancellable* cancellable) {
  // The pointer passed to start is only borrowed: on_bus's reference goes with the posted work,
  // which can be destroyed before deferred callbacks run, so this extra reference keeps it valid
  // for them.
  return {G_CANCELLABLE(g_object_ref(cancellable)), [](GCancellable* c) { g_object_unref(c); }};
}

}  // namespace

BluezPeripheral::BluezPeripheral(std::shared_ptr<Session> session, std::shared_ptr<std::string> adapter_path,
                                 PeripheralId id)
    : session_(std::move(session)), adapter_path_(std::move(adapter_path)), id_(id) {}

runtime::Task<CentralResult<std::optional<PeripheralProperties>>> BluezPeripheral::properties() {
  using Result = std::optional<PeripheralProperties>;
  return on_bus<Result>(session_->bus(),
                        [s = session_, a = adapter_path_, id = id_](Reply<Result> reply, GCancellable*) {
                          with_device(s, a, id.address, reply, [s, reply](const std::string& path) {
                            const auto device = s->proxy(path, kDeviceInterface);
                            if (!device) return reply(Result{});  // gone from BlueZ's cache since it was listed
                            PeripheralProperties properties;
                            // Read from the proxy's property cache without a D-Bus round trip; a
                            // missing or non-string Name leaves local_name at its default.
                            const VariantPtr name(g_dbus_proxy_get_cached_property(device.get(), "Name"));
                            if (name && g_variant_is_of_type(name.get(), G_VARIANT_TYPE_STRING)) {
                              properties.local_name = g_variant_get_string(name.get(), nullptr);
                            }
                            const VariantPtr uuids(g_dbus_proxy_get_cached_property(device.get(), "UUIDs"));
                            if (uuids && g_variant_is_of_type(uuids.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
                              GVariantIter iter;
                              g_variant_iter_init(&iter, uuids.get());
                              const gchar* text = nullptr;
                              while (g_variant_iter_next(&iter, "&s", &text)) {
                                // UUIDs that Uuid::parse rejects are skipped, so services may hold
                                // fewer entries than the UUIDs array.
                                if (const auto uuid = Uuid::parse(text)) properties.services.push_back(*uuid);
                              }
                            }
                            // An empty optional means the device is not in BlueZ's cache; a
                            // present one may still carry no name and no services.
                            reply(Result(std::move(properties)));
                          });
                        });
}

runtime::Task<CentralResult<bool>> BluezPeripheral::is_connected() {
  return on_bus<bool>(session_->bus(), [s = session_, a = adapter_path_, id = id_](Reply<bool> reply, GCancellable*) {
    // Answered from the session's record, with no call to BlueZ.
    with_device(s, a, id.address, reply, [s, reply](const std::string& path) { reply(s->connected(path)); });
  });
}

runtime::Task<CentralResult<>> BluezPeripheral::connect() {
  return on_bus<void>(
      session_->bus(), [s = session_, a = adapter_path_, id = id_](Reply<void> reply, GCancellable* cancellable) {
        auto held = keep(cancellable);
        with_device(s, a, id.address, reply, [s, reply, held, id](const std::string& path) {
          // Already connected counts as success without a call, so connect() can be repeated.
          if (s->connected(path)) return reply({});
          // Checked first so the caller gets a message that names the peripheral and suggests a
          // scan.
          if (!s->proxy(path, kDeviceInterface)) {
            return reply(
                std::unexpected(fmt::format("{} is not known to BlueZ (not seen in a scan lately)", to_string(id))));
          }
          // held.get() ties the call to the task's cancellable: cancelling the awaiting task ends
          // the connect attempt at once, before the 30 s bound.
          s->call(path, kDeviceInterface, "Connect", nullptr, kConnectTimeout, held.get(),
                  [s, reply, path](CallResult result) {
                    if (!result) {
                      LOG_DEBUG(kLogTarget, "Connect {} failed: {}", path, result.error().text);
                      return reply(std::unexpected(result.error().text));
                    }
                    // Both records are made only after BlueZ confirms: mark_connected feeds the
                    // connected() checks, note_connected_by_us feeds disconnect_connected at exit.
                    s->mark_connected(path);
                    s->note_connected_by_us(path);
                    reply({});
                  });
        });
      });
}

runtime::Task<CentralResult<>> BluezPeripheral::disconnect() {
  return on_bus<void>(session_->bus(), [s = session_, a = adapter_path_, id = id_](Reply<void> reply, GCancellable*) {
    with_device(s, a, id.address, reply, [s, reply](const std::string& path) {
      // A device BlueZ no longer knows has no link to end, so this counts as disconnected.
      if (!s->proxy(path, kDeviceInterface)) return reply({});
      // Called even when not connected: it also ends a connection attempt still in progress.
      s->call(path, kDeviceInterface, "Disconnect", nullptr, kCallTimeout, nullptr,
              [s, reply, path](CallResult result) {
                // NotConnected counts as success, since the wanted state already holds; any other
                // error leaves the session's records as they were.
                if (!result && result.error().name != kNotConnectedError)
                  return reply(std::unexpected(result.error().text));
                // Cleared on NotConnected too, so the exit-time disconnect skips this device.
                s->note_disconnected_by_us(path);
                s->link_down(path);
                reply({});
              });
    });
  });
}

runtime::Task<CentralResult<>> BluezPeripheral::discover_services() {
  return on_bus<void>(session_->bus(), [s = session_, a = adapter_path_, id = id_](Reply<void> reply, GCancellable*) {
    with_device(s, a, id.address, reply, [s, reply](const std::string& path) {
      // Only success or failure is passed on; the found list itself is not returned here, and
      // characteristics() later asks the session.
      s->when_resolved(path, kResolveTimeout, [reply](CentralResult<std::vector<FoundCharacteristic>> found) {
        if (!found) return reply(std::unexpected(found.error()));
        reply({});
      });
    });
  });
}

// Runs on the caller's thread without posting to the bus thread, and looks up by address rather
// than by device path.
std::vector<Characteristic> BluezPeripheral::characteristics() const { return session_->discovered(id_.address); }

runtime::Task<CentralResult<>> BluezPeripheral::subscribe(Characteristic characteristic) {
  return on_bus<void>(session_->bus(), [s = session_, a = adapter_path_, id = id_, characteristic](
                                           Reply<void> reply, GCancellable* cancellable) {
    auto held = keep(cancellable);
    with_device(s, a, id.address, reply, [s, reply, held, characteristic](const std::string& path) {
      // Subscribing needs a live link, judged by the session's record.
      if (!s->connected(path)) return reply(std::unexpected(std::string(kNotConnected)));
      const auto target = s->characteristic_path(path, characteristic);
      if (!target) return reply(std::unexpected("No such characteristic: " + uuid_text(characteristic.uuid)));
      // Already subscribed returns at once, so repeated subscribe calls make one StartNotify.
      if (s->subscribed(path, *target)) return reply({});
      s->call(*target, kCharacteristicInterface, "StartNotify", nullptr, kCallTimeout, held.get(),
              [s, reply, path, target = *target](CallResult result) {
                // InProgress means notifications are already being started for this
                // characteristic, so it counts as success.
                if (!result && result.error().name != kInProgressError) {
                  return reply(std::unexpected(result.error().text));
                }
                // The link may have dropped while StartNotify was in flight, so the subscription
                // is recorded only if the device is still connected.
                if (s->connected(path)) s->note_subscribed(path, target);
                reply({});
              });
    });
  });
}

runtime::Task<CentralResult<NotificationStream>> BluezPeripheral::notifications() {
  auto [tx, rx] = runtime::channel<ValueNotification>(kStreamCapacity);
  // Built apart from the co_await: a temporary among the arguments of an awaited call is
  // destroyed twice by this compiler.
  std::function<void(Reply<void>, GCancellable*)> start = [s = session_, a = adapter_path_, id = id_,
                                                           tx = std::move(tx)](Reply<void> reply, GCancellable*) {
    with_device(s, a, id.address, reply, [s, reply, tx](const std::string& path) {
      // Registered under the device path computed from the adapter in use at this moment.
      s->add_notification_stream(path, tx);
      reply({});
    });
  };
  auto adding = on_bus<void>(session_->bus(), std::move(start));
  auto added = co_await std::move(adding);
  if (!added) co_return std::unexpected(added.error());
  co_return std::move(rx);
}

runtime::Task<CentralResult<>> BluezPeripheral::write(Characteristic characteristic, std::vector<std::uint8_t> value,
                                                      WriteType type) {
  return on_bus<void>(session_->bus(), [s = session_, a = adapter_path_, id = id_, characteristic,
                                        value = std::move(value), type](Reply<void> reply, GCancellable* cancellable) {
    auto held = keep(cancellable);
    with_device(s, a, id.address, reply, [s, reply, held, characteristic, value, type](const std::string& path) {
      if (!s->connected(path)) return reply(std::unexpected(std::string(kNotConnected)));
      const auto target = s->characteristic_path(path, characteristic);
      if (!target) return reply(std::unexpected("No such characteristic: " + uuid_text(characteristic.uuid)));
      GVariantBuilder options;
      g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
      // BlueZ's WriteValue "type" option: "request" asks for a write with response, "command" a
      // write without response.
      g_variant_builder_add(&options, "{sv}", "type",
                            g_variant_new_string(type == WriteType::WithResponse ? "request" : "command"));
      // Element size 1 for bytes; g_variant_new_fixed_array copies the data, so value need not
      // outlive the call.
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
      // g_variant_new consumes the floating bytes variant through "@ay" and ends the builder
      // through "a{sv}", so neither is freed here.
      s->call(*target, kCharacteristicInterface, "WriteValue", g_variant_new("(@aya{sv})", bytes, &options),
              kWriteTimeout, held.get(), [reply](CallResult result) {
                if (!result) return reply(std::unexpected(result.error().text));
                reply({});
              });
    });
  });
}

runtime::Task<CentralResult<>> BluezPeripheral::request_throughput_connection_parameters() {
  // Fails at once without touching the bus thread.
  co_return std::unexpected(std::string(kNoConnectionParameters));
}

}  // namespace tandrel::ble::bluez
