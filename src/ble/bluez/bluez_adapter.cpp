/*
 * Implements the adapter handle over BlueZ. Each operation is posted to the bus thread through
 * on_bus, waits there for the session to stand, resolves the shared adapter path, and then answers
 * through the reply. The path string is shared with every peripheral this handle creates, so all
 * of them resolve against the same adapter. Scan start and stop go to the session's counted
 * discovery. events() registers a channel sender with the session and hands back the receiving end
 * only once registration has succeeded.
 */
#include "ble/bluez/bluez_adapter.hpp"

#include <utility>

#include <fmt/format.h>

#include "ble/bluez/bluez_peripheral.hpp"
#include "ble/bluez/session.hpp"

namespace tandrel::ble::bluez {

namespace {

// Runs `then` with the adapter's path once the session stands; otherwise replies with the reason.
template <class T, class Then>
void with_adapter(const std::shared_ptr<Session>& session, const std::shared_ptr<std::string>& current, Reply<T> reply,
                  Then then) {
  // The lambda keeps its own copies of session, path, reply and then, because when_ready may call
  // it after with_adapter has returned; mutable lets those copies be called as non-const.
  session->when_ready([session, current, reply, then](CentralResult<> ready) mutable {
    if (!ready) return reply(std::unexpected(ready.error()));
    // Resolved afresh for every operation from the shared current path, so a handle whose adapter
    // has gone can still be served; a failure goes to the reply unchanged.
    auto path = session->resolve_adapter(*current);
    if (!path) return reply(std::unexpected(path.error()));
    then(*path);
  });
}

// Gives an empty string when the property is not cached or is not a string, so adapter_info still
// formats a line, for example "hci0 (, )" when neither Address nor Alias is cached.
std::string text_property(GDBusProxy* proxy, const char* name) {
  const VariantPtr value(g_dbus_proxy_get_cached_property(proxy, name));
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return {};
  return g_variant_get_string(value.get(), nullptr);
}

}  // namespace

BluezAdapter::BluezAdapter(std::shared_ptr<Session> session, std::string path)
    : session_(std::move(session)), path_(std::make_shared<std::string>(std::move(path))) {}

runtime::Task<CentralResult<std::string>> BluezAdapter::adapter_info() {
  return on_bus<std::string>(session_->bus(), [s = session_, p = path_](Reply<std::string> reply, GCancellable*) {
    with_adapter(s, p, reply, [s, reply](const std::string& path) {
      const auto adapter = s->proxy(path, kAdapterInterface);
      if (!adapter) return reply(std::unexpected(fmt::format("Bluetooth adapter {} is gone", path)));
      // The last path segment is the adapter's name: for "/org/bluez/hci0", rfind finds the last
      // '/' and substr yields "hci0"; a path with no '/' gives npos + 1 = 0, so the whole path is
      // used.
      const auto name = path.substr(path.rfind('/') + 1);
      reply(fmt::format("{} ({}, {})", name, text_property(adapter.get(), "Address"),
                        text_property(adapter.get(), "Alias")));
    });
  });
}

runtime::Task<CentralResult<std::vector<std::shared_ptr<Peripheral>>>> BluezAdapter::peripherals() {
  using List = std::vector<std::shared_ptr<Peripheral>>;
  return on_bus<List>(session_->bus(), [s = session_, p = path_](Reply<List> reply, GCancellable*) {
    with_adapter(s, p, reply, [s, p, reply](const std::string& path) {
      List list;
      for (const auto& [device, address] : s->devices_of(path)) {
        // Each peripheral gets the shared adapter-path pointer, not the resolved string, and is
        // named only by address, so it keeps finding its device under whatever adapter the handle
        // resolves to later.
        list.push_back(std::make_shared<BluezPeripheral>(s, p, PeripheralId{address}));
      }
      reply(std::move(list));
    });
  });
}

runtime::Task<CentralResult<>> BluezAdapter::start_scan() {
  return on_bus<void>(session_->bus(), [s = session_, p = path_](Reply<void> reply, GCancellable*) {
    // The resolved path is handed to discovery so it starts on the adapter now in use; discovery
    // answers the reply once its StartDiscovery settles, or at once if discovery is already
    // running.
    with_adapter(s, p, reply, [s, reply](const std::string& path) { s->discovery().start(path, reply); });
  });
}

runtime::Task<CentralResult<>> BluezAdapter::stop_scan() {
  // Needs no readiness wait or adapter lookup: discovery stops on the adapter it is running on,
  // and only the last of several starts really stops it.
  return on_bus<void>(session_->bus(),
                      [s = session_](Reply<void> reply, GCancellable*) { s->discovery().stop(reply); });
}

runtime::Task<CentralResult<EventStream>> BluezAdapter::events() {
  // The channel is made before posting, so the sender can move into the bus-thread work while the
  // receiver stays here, to be returned only after the session has taken the sender.
  auto [tx, rx] = runtime::channel<CentralEvent>(kStreamCapacity);
  // Built apart from the co_await: a temporary among the arguments of an awaited call is
  // destroyed twice by this compiler.
  std::function<void(Reply<void>, GCancellable*)> start = [s = session_, tx = std::move(tx)](Reply<void> reply,
                                                                                             GCancellable*) {
    s->when_ready([s, tx, reply](CentralResult<> ready) {
      if (!ready) return reply(std::unexpected(ready.error()));
      s->add_event_stream(tx);
      reply({});
    });
  };
  auto adding = on_bus<void>(session_->bus(), std::move(start));
  auto added = co_await std::move(adding);
  // On failure rx is dropped with this frame, so no stream is handed out that nothing feeds.
  if (!added) co_return std::unexpected(added.error());
  co_return std::move(rx);
}

}  // namespace tandrel::ble::bluez
