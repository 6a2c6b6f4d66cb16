/*
 * Runs a private D-Bus daemon from a config written into a temporary directory, connects to it,
 * then starts python-dbusmock with the fake_bluez.py template as bluetoothd on that bus. Setup
 * failures land in started_ instead of throwing, so tests can report them; later calls to the mock
 * throw on any D-Bus error. Device set-up, link drops and failure injection go through the mock's
 * own methods, while calls, writes and flag read back what the backend did. start_bluetoothd and
 * stop_bluetoothd wait until the fake is reachable or its name has gone, so restarts within one
 * test see a settled bus.
 */
#include "bluez/support/fake_bluez.hpp"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tandrel::test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Only the daemon's path is checked up front; a missing python or dbusmock shows up when the fake
// bluetoothd fails to come up.
constexpr auto kDaemon = "/usr/bin/dbus-daemon";
constexpr auto kPython = "/usr/bin/python3";
// Bound for the bus socket to appear, for bluetoothd to answer, and for its name to go away.
constexpr auto kStartLimit = 20s;

const fs::path kTemplate = fs::path(TANDREL_SOURCE_DIR) / "tests" / "bluez" / "support" / "fake_bluez.py";

// A session-type bus on the given unix socket with EXTERNAL auth and a default policy that lets
// any peer send, eavesdrop and own any name, so the mock can own org.bluez.
std::string bus_config(const fs::path& socket) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" +
         socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// Returns a floating "as" value, taken over by the "@as" slot of the g_variant_new calls below.
GVariant* strings(const std::vector<std::string>& items) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& item : items) g_variant_builder_add(&builder, "s", item.c_str());
  return g_variant_builder_end(&builder);
}

GVariant* bytes(const std::vector<std::uint8_t>& value) {
  // Element size 1 gives an "ay" holding the bytes as they are.
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
}

}  // namespace

FakeBluez::FakeBluez() {
  // Recorded rather than thrown, so each test's SetUp fails with this reason.
  if (!fs::exists(kDaemon)) {
    started_ = std::unexpected("dbus-daemon is missing (package dbus-daemon)");
    return;
  }
  const auto socket = dir_.path() / "bus";
  // The config must exist before the daemon starts reading it.
  std::ofstream(dir_.path() / "bus.conf") << bus_config(socket);
  // --nofork keeps the daemon a child this handle can stop; its output goes to bus.log.
  if (!bus_.start({kDaemon, "--config-file=" + (dir_.path() / "bus.conf").string(), "--nofork", "--nopidfile"}, {}, -1,
                  (dir_.path() / "bus.log").string())) {
    started_ = std::unexpected("cannot start dbus-daemon");
    return;
  }
  address_ = "unix:path=" + socket.string();
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  // The socket appears only once the daemon listens; until then, or until the connection succeeds,
  // retry every 10ms up to kStartLimit.
  while (connection_ == nullptr && std::chrono::steady_clock::now() < until) {
    if (fs::exists(socket)) {
      // Authenticates as a client and registers with the bus, so this connection is a named peer
      // that can call the mock and the bus's own methods.
      connection_ = g_dbus_connection_new_for_address_sync(
          address_.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
    }
    if (connection_ == nullptr) std::this_thread::sleep_for(10ms);
  }
  if (connection_ == nullptr) {
    started_ = std::unexpected("the private bus did not come up");
    return;
  }
  // Closing or losing the bus then never ends the test process.
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
  // started_ holds the result of bringing up the fake bluetoothd, so a mock that fails to come up
  // also fails every test.
  started_ = start_bluetoothd();
}

FakeBluez::~FakeBluez() {
  // Teardown runs opposite to start-up: bluetoothd, then this connection, then the bus daemon.
  bluetoothd_.stop();
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  bus_.stop();
}

std::expected<void, std::string> FakeBluez::start_bluetoothd() {
  // Each launch gets its own numbered log, for example bluetoothd-1.log and then bluetoothd-2.log
  // after a restart, so earlier logs are kept.
  const auto log = dir_.path() / ("bluetoothd-" + std::to_string(++launches_) + ".log");
  // DBUS_SESSION_BUS_ADDRESS points dbusmock's --session at the private bus; its own output goes
  // to a .out file that is read back on failure.
  if (!bluetoothd_.start({kPython, "-m", "dbusmock", "--session", "--template", kTemplate.string(), "-l", log.string()},
                         {{"DBUS_SESSION_BUS_ADDRESS", address_}}, -1, log.string() + ".out")) {
    return std::unexpected("cannot start the fake bluetoothd");
  }
  // Up once its object manager answers.
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < until) {
    // NO_AUTO_START keeps the bus from trying to launch a service; a reply within 1s means the
    // template has registered org.bluez.
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
                                                  "GetManagedObjects", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return {};
    }
    // A process that has already exited will never answer, so the wait ends early and its output
    // becomes the error text.
    if (!bluetoothd_.running()) break;
    std::this_thread::sleep_for(20ms);
  }
  std::ifstream out(log.string() + ".out");
  const std::string why((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  return std::unexpected("the fake bluetoothd did not come up (needs python3-dbusmock): " + why);
}

void FakeBluez::stop_bluetoothd() {
  bluetoothd_.stop();
  // Gone from the bus once its name has no owner.
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < until) {
    // Polls the bus's NameHasOwner for org.bluez until the name has no owner.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.bluez"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    // Starts as owned, so a failed query counts as still present and is retried; at the limit it
    // returns without error.
    gboolean owned = TRUE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (!owned) return;
    std::this_thread::sleep_for(10ms);
  }
}

GVariant* FakeBluez::call(const std::string& path, const char* interface, const char* method, GVariant* parameters) {
  GError* error = nullptr;
  // Synchronous with a 10s timeout; the caller owns the reply and must unref it.
  GVariant* reply = g_dbus_connection_call_sync(connection_, "org.bluez", path.c_str(), interface, method, parameters,
                                                nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
  if (reply == nullptr) {
    // The text carries the method and GLib's message, so a test fails with the mock's own error.
    const std::string text = std::string("fake bluetoothd: ") + method + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(text);
  }
  return reply;
}

std::string FakeBluez::path_of(GVariant* reply) {
  const gchar* path = nullptr;
  // Borrows the string from a one-string tuple, copies it, then releases the reply that was handed
  // in.
  g_variant_get(reply, "(&s)", &path);
  std::string out = path;
  g_variant_unref(reply);
  return out;
}

std::string FakeBluez::add_adapter(const std::string& name) {
  // Every adapter gets the alias tandrel-test, which then shows up in adapter_info.
  return path_of(mock("AddAdapter", g_variant_new("(ss)", name.c_str(), "tandrel-test")));
}

std::string FakeBluez::add_device(const std::string& adapter, const std::string& address, const std::string& name,
                                  const std::vector<std::string>& uuids) {
  return path_of(
      mock("AddLeDevice", g_variant_new("(sss@as)", adapter.c_str(), address.c_str(), name.c_str(), strings(uuids))));
}

std::string FakeBluez::add_service(const std::string& device, std::uint16_t handle, const std::string& uuid) {
  // The handle goes in as a D-Bus uint16 (q).
  return path_of(mock("AddGattService", g_variant_new("(sqs)", device.c_str(), handle, uuid.c_str())));
}

std::string FakeBluez::add_characteristic(const std::string& service, std::uint16_t handle, const std::string& uuid,
                                          const std::vector<std::string>& flags) {
  return path_of(
      mock("AddGattCharacteristic", g_variant_new("(sqs@as)", service.c_str(), handle, uuid.c_str(), strings(flags))));
}

void FakeBluez::notify(const std::string& characteristic, const std::vector<std::uint8_t>& value) {
  g_variant_unref(mock("Notify", g_variant_new("(s@ay)", characteristic.c_str(), bytes(value))));
}

void FakeBluez::notify_every(const std::string& characteristic, const std::vector<std::uint8_t>& value,
                             std::chrono::milliseconds period) {
  // The period travels to the mock as whole milliseconds in a uint32.
  g_variant_unref(mock("NotifyEvery", g_variant_new("(s@ayu)", characteristic.c_str(), bytes(value),
                                                    static_cast<guint32>(period.count()))));
}

void FakeBluez::drop_link(const std::string& device) {
  g_variant_unref(mock("DropLink", g_variant_new("(s)", device.c_str())));
}

void FakeBluez::remove_device(const std::string& device) {
  g_variant_unref(mock("RemoveLeDevice", g_variant_new("(s)", device.c_str())));
}

void FakeBluez::set_powered(const std::string& adapter, bool powered) {
  g_variant_unref(mock("SetPowered", g_variant_new("(sb)", adapter.c_str(), powered)));
}

// `times` sets how many of the next calls to `method` on `path` fail with this error name and
// message.
void FakeBluez::fail_next(const std::string& path, const std::string& method, const std::string& error_name,
                          const std::string& message, unsigned times) {
  g_variant_unref(mock(
      "FailNext", g_variant_new("(ssssu)", path.c_str(), method.c_str(), error_name.c_str(), message.c_str(), times)));
}

void FakeBluez::connect_as_other_client(const std::string& device) {
  // Calls Connect from this test connection, not through the backend, so the device is connected
  // by a client other than the program under test.
  g_variant_unref(call(device, "org.bluez.Device1", "Connect", nullptr));
}

std::size_t FakeBluez::calls(const std::string& path, const std::string& method) {
  // Asks the mock for its recorded calls of `method` on `path`; the count of entries is the
  // answer.
  GVariant* reply = call(path, "org.freedesktop.DBus.Mock", "GetMethodCalls", g_variant_new("(s)", method.c_str()));
  GVariant* list = g_variant_get_child_value(reply, 0);
  const auto n = g_variant_n_children(list);
  g_variant_unref(list);
  g_variant_unref(reply);
  return n;
}

std::vector<std::vector<std::uint8_t>> FakeBluez::writes(const std::string& characteristic) {
  GVariant* reply =
      call(characteristic, "org.freedesktop.DBus.Mock", "GetMethodCalls", g_variant_new("(s)", "WriteValue"));
  std::vector<std::vector<std::uint8_t>> out;
  GVariant* list = g_variant_get_child_value(reply, 0);
  for (gsize i = 0; i < g_variant_n_children(list); ++i) {
    // Each recorded call is a timestamp with its argument list; WriteValue's first argument is the
    // written value boxed in a variant.
    GVariant* entry = g_variant_get_child_value(list, i);  // (tav)
    GVariant* args = g_variant_get_child_value(entry, 1);  // av
    GVariant* boxed = g_variant_get_child_value(args, 0);  // v
    GVariant* value = g_variant_get_variant(boxed);        // ay
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value, &size, 1));
    out.emplace_back(data, data + size);
    // Every child fetched in this pass holds a reference of its own and is released here.
    for (GVariant* v : {value, boxed, args, entry}) g_variant_unref(v);
  }
  g_variant_unref(list);
  g_variant_unref(reply);
  return out;
}

bool FakeBluez::flag(const std::string& path, const std::string& interface, const std::string& property) {
  GVariant* reply =
      call(path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface.c_str(), property.c_str()));
  GVariant* boxed = g_variant_get_child_value(reply, 0);
  GVariant* value = g_variant_get_variant(boxed);
  // A property that is not a boolean reads as false instead of failing; a missing one throws from
  // call.
  const bool out = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return out;
}

}  // namespace tandrel::test
