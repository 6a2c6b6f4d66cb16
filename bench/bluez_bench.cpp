// The main road over the BlueZ backend and the fake bluetoothd on a private bus: the Elite
// Square's button notification leaves the fake, crosses the bus to the backend's GDBus thread,
// goes through the controller task, the bridge loop and the FTMS trainer's operations, and comes
// back over the bus as the control-point write that the fake receives.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include "latency.hpp"
#include "ble/bluez/bluez_backend.hpp"
#include "ble/devices/adapter.hpp"
#include "bridge/bridge.hpp"
#include "bridge/bridge_loop.hpp"
#include "bridge/keyboard.hpp"
#include "commands/device_square.hpp"
#include "commands/device_trainer.hpp"
#include "config/config_file.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "state/app_handle.hpp"
#include "state/app_state.hpp"
#include "state/mywhoosh_sender.hpp"
#include "bluez/support/fake_bluez.hpp"

namespace {

using namespace tandrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An app handle whose emit drops every event and reports success, so the commands' window events
// cost nothing.
class SilentApp final : public state::AppHandle {
 public:
  std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
};

// Notes when the fake receives a write on one characteristic: its MethodCalled signal, watched
// on a GLib loop of its own.
class WriteWatch {
 public:
  // Blocks until the watcher thread has subscribed, polling every millisecond, so a write sent
  // right after construction is still seen.
  WriteWatch(GDBusConnection* connection, const std::string& characteristic) : connection_(connection) {
    thread_ = std::thread([this, characteristic] {
      // Makes the new context this thread's default before subscribing, so GLib dispatches the
      // signal callback on the loop that runs here and not on the caller's thread.
      g_main_context_push_thread_default(context_);
      // Matches only MethodCalled signals for WriteValue whose object path is the given
      // characteristic. Writes to any other characteristic are not counted.
      subscription_ = g_dbus_connection_signal_subscribe(
          connection_, "org.bluez", "org.freedesktop.DBus.Mock", "MethodCalled", characteristic.c_str(), "WriteValue",
          G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
            auto& watch = *static_cast<WriteWatch*>(self);
            // The time is stored before the count is raised, so a waiter that sees the new count
            // reads this write's time.
            watch.last.store(Clock::now().time_since_epoch().count());
            watch.writes.fetch_add(1);
            // Wakes the benchmark thread that blocks in writes.wait.
            watch.writes.notify_all();
          },
          this, nullptr);
      // Set only after the subscription exists; the constructor's wait depends on it.
      subscribed_.store(true);
      g_main_loop_run(loop_);
      // Unsubscribes on the same thread that subscribed, after the loop has stopped, and then
      // restores the previous default context.
      g_dbus_connection_signal_unsubscribe(connection_, subscription_);
      g_main_context_pop_thread_default(context_);
    });
    while (!subscribed_.load()) std::this_thread::sleep_for(1ms);
  }
  // Quits the loop and joins the thread before unreferencing the loop and the context, because the
  // thread still uses both until it returns.
  ~WriteWatch() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // The number of WriteValue calls seen so far. The benchmark compares it with a snapshot to
  // detect a new write.
  std::atomic<std::uint64_t> writes{0};
  // Steady-clock ticks of the latest write, in the same clock as the benchmark's start stamps.
  std::atomic<Clock::rep> last{0};

 private:
  GDBusConnection* connection_;
  // Declared before loop_, so the context exists when loop_'s initializer uses it.
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  guint subscription_ = 0;
  std::atomic<bool> subscribed_{false};
  std::thread thread_;
};

// Each iteration is timed from sending a button notification on the fake until the fake reports
// the control-point write, using manual time.
void BM_BluezNotificationToControlPointWrite(benchmark::State& state) {
  test::FakeBluez fake;
  // If the fake daemon cannot start, the benchmark is skipped with its error message.
  if (!fake.started()) {
    state.SkipWithError(fake.started().error().c_str());
    return;
  }
  fake.add_adapter("hci0");
  const auto square = fake.add_device("hci0", "E1:17:5A:00:00:01", "SQUARE 0001");
  const auto buttons = fake.add_characteristic(fake.add_service(square, 0x10, "347b0040-7635-408b-8918-8ff3949ce592"),
                                               0x11, "347b0043-7635-408b-8918-8ff3949ce592", {"notify"});
  const auto trainer = fake.add_device("hci0", "F7:35:00:00:00:02", "KICKR CORE 0002");
  const auto ftms = fake.add_service(trainer, 0x20, "00001826-0000-1000-8000-00805f9b34fb");
  const auto indoor_bike_data = fake.add_characteristic(ftms, 0x21, "00002ad2-0000-1000-8000-00805f9b34fb", {"notify"});
  const auto control_point =
      fake.add_characteristic(ftms, 0x24, "00002ad9-0000-1000-8000-00805f9b34fb", {"write", "indicate"});
  // The trainer's telemetry keeps its link loop content: 30 km/h, 90 rpm, 200 W at 4 Hz.
  fake.notify_every(indoor_bike_data, {0x44, 0x00, 0xB8, 0x0B, 0xB4, 0x00, 0xC8, 0x00}, 250ms);
  // The watcher is attached before anything connects, so no write to the control point goes
  // uncounted.
  WriteWatch watch(fake.connection(), control_point);

  // The process id in the folder name keeps parallel runs from sharing a folder.
  const auto config_dir =
      std::filesystem::temp_directory_path() / ("tandrel-bluez-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(config_dir);
  // Points the configuration file at the temporary folder for the whole run. The override is
  // cleared only after the inner block has closed.
  config::set_config_path_override(config_dir / "config.json");
  runtime::Runtime rt(2);
  {
    // Speaks to the fake over its private bus address instead of the system bus.
    ble::bluez::BluezBackend backend({.bus_address = fake.address()});
    // The connect commands obtain their manager from this factory, so they find the fake's adapter
    // and devices.
    ble::set_platform_manager_factory([manager = backend.manager()] { return manager; });
    // An aliasing shared_ptr with an empty owner: it points at the process-wide system clock
    // without owning it, so nothing deletes that clock.
    const std::shared_ptr<runtime::Clock> clock(std::shared_ptr<runtime::Clock>{}, &runtime::system_clock());

    config::AppConfig config;
    // Binds the two button ids to gear_up and gear_down, the actions the timed loop alternates.
    config.profiles["Bench"] = {{"00000001", "gear_up"}, {"00000002", "gear_down"}};
    config.active_profile = "Bench";
    auto app_state = state::make_app_state(config);
    auto app = std::make_shared<SilentApp>();
    auto trainer_slot = runtime::make_slot<std::shared_ptr<ble::Trainer>>();
    auto adapter_slot = runtime::make_slot<std::shared_ptr<ble::Adapter>>();
    state::SharedTrainerCancel trainer_cancel;
    auto square_cancel = runtime::make_slot<runtime::CancellationToken>();
    auto the_bridge = bridge::Bridge::create(bridge::BridgeLinks{
        trainer_slot, runtime::make_slot<std::shared_ptr<state::MyWhooshSender>>(), state::make_server_handles(),
        std::make_shared<bridge::Keyboard>([] {
          return std::expected<std::unique_ptr<bridge::KeyboardOutput>, std::string>(std::unexpected("none"));
        }),
        clock});
    const auto channels = the_bridge->channels();
    runtime::CancellationToken stop;
    runtime::spawn(rt.executor(), bridge::bridge_loop(the_bridge, app, app_state, stop));

    auto connected = runtime::block_on(
        rt, commands::connect_device("BDAddr(F7:35:00:00:00:02)", "ftms", *app,
                                     {app_state, adapter_slot, channels, trainer_slot, trainer_cancel}, clock));
    // If the trainer did not connect, the first iteration skips with the connection error.
    bool ready = connected.has_value();
    if (ready) {
      (void)runtime::block_on(rt,
                              commands::connect_square(*app, app_state, adapter_slot, channels, square_cancel, clock));
      // Waits up to 10 s for the fake to show that the button characteristic is notifying. If it
      // never does, the loop still runs.
      const auto until = Clock::now() + 10s;
      while (!fake.flag(buttons, "org.bluez.GattCharacteristic1", "Notifying") && Clock::now() < until) {
        std::this_thread::sleep_for(1ms);
      }
      std::this_thread::sleep_for(100ms);  // the task opens its stream after subscribing
    }

    std::vector<double> micros;
    // The button bit in the report's last byte, switched between 1 and 2 after each press.
    std::uint8_t mask = 1;
    for (auto _ : state) {
      if (!ready) {
        state.SkipWithError(connected ? "no button subscription" : connected.error().c_str());
        break;
      }
      // The count is snapshotted before the press, so only a write caused by this press ends the
      // wait.
      const auto before = watch.writes.load();
      const auto start = Clock::now();
      fake.notify(buttons, {0, 0, 0, 0, 0, 0, mask});
      const auto until = start + 5s;
      while (watch.writes.load() == before && Clock::now() < until) watch.writes.wait(before);
      // The deadline is only checked between wakes, so a run with no write at all ends here with a
      // skip.
      if (watch.writes.load() == before) {
        state.SkipWithError("no control-point write within 5 s");
        break;
      }
      // The callback's stamp is used, not the time this thread wakes, so thread wake-up on the
      // benchmark's side stays out of the figure.
      const auto arrived = Clock::time_point(Clock::duration(watch.last.load()));
      micros.push_back(std::chrono::duration<double, std::micro>(arrived - start).count());
      // Manual time is given in seconds. For example, a write 850 µs after the notification
      // records 0.00085.
      state.SetIterationTime(std::chrono::duration<double>(arrived - start).count());
      // A report with no button bits set follows each press, so the next press arrives as a new
      // report.
      fake.notify(buttons, {0, 0, 0, 0, 0, 0, 0});
      mask = mask == 1 ? 2 : 1;  // up and down in turn, so the gearbox never runs into its end
    }
    // Hands the per-iteration microseconds to report_latency.
    bench::report_latency(state, std::move(micros));

    (void)runtime::block_on(rt, commands::disconnect_square(*app, app_state, square_cancel));
    (void)runtime::block_on(rt, commands::disconnect_device(*app, app_state, trainer_slot, trainer_cancel));
    // Stops the bridge loop, then waits briefly so it can wind down before the backend is
    // destroyed at the end of the block.
    stop.cancel();
    std::this_thread::sleep_for(50ms);
    // Clears the factory so that nothing hands out the backend's manager once the backend is gone.
    ble::set_platform_manager_factory({});
  }
  // Runs after the block closes, so every object that used the configuration path is already
  // destroyed.
  config::set_config_path_override(std::nullopt);
  std::filesystem::remove_all(config_dir);
}
// 500 iterations with manual time, because each iteration also contains a wait and a release that
// must not be counted.
BENCHMARK(BM_BluezNotificationToControlPointWrite)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace
