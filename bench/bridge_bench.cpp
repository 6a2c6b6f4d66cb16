// The main road in process: an action id sent on the bridge's action channel until the simulated
// FTMS trainer receives the control-point write, in SIM and in ERG, with telemetry arriving at
// 4 Hz alongside. Reports the 50th and 99th percentile of that latency.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <asio/post.hpp>

#include "bench_doubles.hpp"
#include "ble/action.hpp"
#include "ble/devices/trainer.hpp"
#include "ble/sim/sim_ftms_trainer.hpp"
#include "bridge/bridge.hpp"
#include "bridge/bridge_loop.hpp"
#include "bridge/keyboard.hpp"
#include "latency.hpp"
#include "runtime/block_on.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "state/app_state.hpp"
#include "state/server_handles.hpp"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;
using bench::NoWindows;
using bench::StampedFtms;

runtime::Task<void> telemetry_at_4hz(runtime::Sender<ble::TelemetrySample> tx, runtime::CancellationToken stop) {
  std::uint16_t power = 150;
  while (!stop.is_cancelled()) {
    co_await tx.send({.speed_kmh = 32.0F, .power_watts = power, .cadence_rpm = 90, .heart_rate = 140});
    power = static_cast<std::uint16_t>(power % 300 + 1);
    co_await runtime::sleep(std::chrono::milliseconds(250));
  }
}

void ActionToTrainerWrite(benchmark::State& state, const char* gear_mode, const char* up, const char* down) {
  runtime::Runtime runtime(static_cast<unsigned>(state.range(0)));
  const bool from_road = state.range(1) != 0;
  auto clock = std::make_shared<runtime::SystemClock>();
  auto sim = std::make_shared<StampedFtms>(ble::PeripheralId{ble::BDAddr{{0xC4, 0x0A, 0x1B, 0x2C, 0x3D, 0x01}}},
                                           ble::sim::SimFtmsOptions{}, clock);
  auto connected = runtime::block_on(runtime, ble::connect_trainer_ble(sim, "ftms", 75.0F, clock));
  if (!connected) {
    state.SkipWithError("trainer did not connect");
    return;
  }
  config::AppConfig config;
  config.gear_mode = gear_mode;
  auto app_state = state::make_app_state(config);
  auto trainer_slot = runtime::make_slot<std::shared_ptr<ble::Trainer>>();
  runtime::block_on(runtime, [](ble::TrainerSlot slot, std::shared_ptr<ble::Trainer> t) -> runtime::Task<void> {
    auto held = co_await slot->lock();
    *held = std::move(t);
  }(trainer_slot, std::make_shared<ble::Trainer>(std::move(*connected))));

  auto keyboard = std::make_shared<bridge::Keyboard>(
      []() -> std::expected<std::unique_ptr<bridge::KeyboardOutput>, std::string> { return std::unexpected("none"); });
  auto b = bridge::Bridge::create({trainer_slot, runtime::make_slot<std::shared_ptr<state::MyWhooshSender>>(),
                                   state::make_server_handles(), keyboard, clock});
  const auto channels = b->channels();
  runtime::CancellationToken stop;
  runtime::spawn(runtime.road_executor(), bridge::bridge_loop(b, std::make_shared<NoWindows>(), app_state, stop));
  runtime::spawn(runtime.road_executor(), telemetry_at_4hz(channels.telemetry_tx, stop));
  b.reset();

  // Decoded once, as the controller decodes its profile.
  const auto up_action = ble::decode_action(up);
  const auto down_action = ble::decode_action(down);
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(state.max_iterations));
  bool going_up = true;
  for (auto _ : state) {
    const auto before = sim->arrived.load();
    const ble::Action& action = going_up ? up_action : down_action;
    going_up = !going_up;
    std::atomic<Clock::rep> sent_at{0};
    if (from_road) {
      // As the controller task sends it: from a handler already running on the road.
      asio::post(runtime.road_executor(), [&] {
        sent_at.store(Clock::now().time_since_epoch().count());
        (void)channels.action_tx.try_send(action);
      });
    } else {
      sent_at.store(Clock::now().time_since_epoch().count());
      (void)channels.action_tx.try_send(action);
    }
    while (sim->arrived.load() == before) {
    }
    const auto took = Clock::duration(sim->last_at.load() - sent_at.load());
    const double us = std::chrono::duration<double, std::micro>(took).count();
    micros.push_back(us);
    state.SetIterationTime(us / 1e6);
    // Let the trainer's answer and any tick pass, as between real presses.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  stop.cancel();
  runtime::block_on(runtime, channels.action_tx.send(ble::decode_action(ble::kReleaseId)));
  bench::report_latency(state, std::move(micros));
}

void ActionToTrainerWriteSim(benchmark::State& state) { ActionToTrainerWrite(state, "sim", "gear_up", "gear_down"); }
void ActionToTrainerWriteErg(benchmark::State& state) { ActionToTrainerWrite(state, "erg", "fine_up", "fine_down"); }

// Arguments: worker threads of the pool beside the road; whether the action is sent from a handler
// on the road (as the controller task sends it) or from a thread outside it, which adds waking
// the road's thread.
void Args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"workers", "from_road"});
  for (const int workers : {1, 4}) {
    for (const int from_road : {1, 0}) b->Args({workers, from_road});
  }
  b->Iterations(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(ActionToTrainerWriteSim)->Apply(Args);
BENCHMARK(ActionToTrainerWriteErg)->Apply(Args);

}  // namespace
