// The main road from the controller: a button notification of the simulated Elite Square goes
// through the controller task, the bridge loop and the trainer operations until the simulated
// FTMS trainer receives its control-point write. Real runtime, real clock, in process.
//
// from_road:0 presses from the benchmark's own thread, as the Bluetooth stack's thread would, so the
// figure holds waking the thread that runs the road; from_road:1 presses from a handler already
// running on the road's executor, so the figure is the program's own work.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <asio/post.hpp>

#include "latency.hpp"
#include "ble/devices/adapter.hpp"
#include "ble/devices/trainer.hpp"
#include "ble/gatt_uuids.hpp"
#include "ble/sim/sim_adapter.hpp"
#include "ble/sim/sim_elite_square.hpp"
#include "ble/sim/sim_ftms_trainer.hpp"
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

namespace {

using namespace tandrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SilentApp final : public state::AppHandle {
 public:
  std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
};

// Counts the control-point writes that reach it and notes when the last one arrived.
class TimedTrainer final : public ble::sim::SimFtmsTrainer {
 public:
  using SimFtmsTrainer::SimFtmsTrainer;
  std::atomic<std::uint64_t> writes{0};
  std::atomic<Clock::rep> last_write{0};

 protected:
  std::optional<std::string> on_write(const ble::Uuid& characteristic, std::span<const std::uint8_t> value,
                                      ble::WriteType type) override {
    if (characteristic == ble::kFtmsControlPointUuid) {
      last_write.store(Clock::now().time_since_epoch().count());
      writes.fetch_add(1);
      writes.notify_all();
    }
    return SimFtmsTrainer::on_write(characteristic, value, type);
  }
};

// Where the controller task and the bridge loop run.
asio::any_io_executor road_executor(runtime::Runtime& rt) { return rt.road_executor(); }

void wait_for(const std::function<bool()>& done) {
  const auto until = Clock::now() + 10s;
  while (!done()) {
    if (Clock::now() > until) throw std::runtime_error("main-road set-up did not come up");
    std::this_thread::sleep_for(1ms);
  }
}

void BM_ControllerNotificationToTrainerWrite(benchmark::State& state) {
  const bool from_road = state.range(0) != 0;
  const auto config_dir =
      std::filesystem::temp_directory_path() / ("tandrel-device-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(config_dir);
  config::set_config_path_override(config_dir / "config.json");

  runtime::Runtime rt(2);
  const std::shared_ptr<runtime::Clock> clock(std::shared_ptr<runtime::Clock>{}, &runtime::system_clock());
  auto adapter = std::make_shared<ble::sim::SimAdapter>("bench", clock);
  auto square = std::make_shared<ble::sim::SimEliteSquare>(ble::PeripheralId{{{0xE1, 0, 0, 0, 0, 1}}}, "SQUARE", clock);
  auto trainer =
      std::make_shared<TimedTrainer>(ble::PeripheralId{{{0xF7, 0, 0, 0, 0, 2}}}, ble::sim::SimFtmsOptions{}, clock);
  adapter->add_known(square);
  adapter->add_known(trainer);
  auto manager = std::make_shared<ble::sim::SimManager>(std::vector{adapter}, clock);
  ble::set_platform_manager_factory([manager] { return manager; });

  config::AppConfig config;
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
      std::make_shared<bridge::Keyboard>(
          [] { return std::expected<std::unique_ptr<bridge::KeyboardOutput>, std::string>(std::unexpected("none")); }),
      clock});
  const auto channels = the_bridge->channels();
  runtime::CancellationToken stop;
  runtime::spawn(rt.road_executor(), bridge::bridge_loop(the_bridge, app, app_state, stop));

  auto connected = runtime::block_on(
      rt, commands::connect_device(ble::to_string(trainer->id()), "ftms", *app,
                                   {app_state, adapter_slot, channels, trainer_slot, trainer_cancel}, clock));
  if (!connected) {
    state.SkipWithError(connected.error().c_str());
    return;
  }
  (void)runtime::block_on(rt, commands::connect_square(*app, app_state, adapter_slot, channels, square_cancel, clock));
  wait_for([&] { return square->subscribed(ble::kSquareButtonCharUuid); });
  std::this_thread::sleep_for(50ms);

  std::vector<double> micros;
  std::uint32_t mask = 1;
  for (auto _ : state) {
    const auto before = trainer->writes.load();
    std::atomic<Clock::rep> pressed_at{0};
    if (from_road) {
      asio::post(road_executor(rt), [&] {
        pressed_at.store(Clock::now().time_since_epoch().count());
        square->press(mask);
      });
    } else {
      pressed_at.store(Clock::now().time_since_epoch().count());
      square->press(mask);
    }
    trainer->writes.wait(before);
    const auto start = Clock::time_point(Clock::duration(pressed_at.load()));
    const auto arrived = Clock::time_point(Clock::duration(trainer->last_write.load()));
    micros.push_back(std::chrono::duration<double, std::micro>(arrived - start).count());
    state.SetIterationTime(std::chrono::duration<double>(arrived - start).count());
    square->release();
    // Let the release pass and every thread fall asleep again, as between real presses.
    std::this_thread::sleep_for(300us);
    mask = mask == 1 ? 2 : 1;  // up and down in turn, so the gearbox never runs into its end
  }
  bench::report_latency(state, std::move(micros));

  (void)runtime::block_on(rt, commands::disconnect_square(*app, app_state, square_cancel));
  (void)runtime::block_on(rt, commands::disconnect_device(*app, app_state, trainer_slot, trainer_cancel));
  stop.cancel();
  std::this_thread::sleep_for(50ms);
  ble::set_platform_manager_factory({});
  config::set_config_path_override(std::nullopt);
  std::filesystem::remove_all(config_dir);
}
BENCHMARK(BM_ControllerNotificationToTrainerWrite)
    ->ArgName("from_road")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
