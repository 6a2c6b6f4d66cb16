// DirCon server figures: how fast frames are cut from received bytes, one notifier tick for 16
// clients, and a shift in bridge mode from the bridge's action channel to the trainer's write.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "bench_doubles.hpp"
#include "ble/action.hpp"
#include "ble/devices/trainer.hpp"
#include "ble/sim/sim_ftms_trainer.hpp"
#include "bridge/bridge.hpp"
#include "bridge/bridge_loop.hpp"
#include "bridge/keyboard.hpp"
#include "latency.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "servers/dircon/dircon_frame.hpp"
#include "servers/dircon/dircon_notifier.hpp"
#include "servers/dircon/dircon_server.hpp"
#include "servers/dircon/frame_buffer.hpp"
#include "servers/gatt/gatt_uuids.hpp"
#include "state/app_state.hpp"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;
using bench::NoWindows;
using bench::StampedFtms;

// Requests as an app sends them while it rides: control-point writes and the odd read.
std::vector<std::uint8_t> request_stream(std::size_t frames) {
  // Builds frames write requests to the control point, one after another, as a single byte stream.
  std::vector<std::uint8_t> out;
  const auto cp = servers::sig_uuid(servers::kFitnessMachineControlPoint);
  for (std::size_t i = 0; i < frames; ++i) {
    std::vector<std::uint8_t> body(cp.begin(), cp.end());
    // The index is cast to a byte, so it wraps: frame 300 carries 44 here and as its sequence
    // number.
    body.insert(body.end(), {0x05, static_cast<std::uint8_t>(i), 0x00});
    servers::append_dircon_frame(out, servers::kWriteCharacteristic, static_cast<std::uint8_t>(i), 0, body);
  }
  return out;
}

void DirconFrameDecode(benchmark::State& state) {
  // 1000 frames, decoded from scratch on every iteration.
  const auto stream = request_stream(1000);
  const auto chunk = static_cast<std::size_t>(state.range(0));
  std::int64_t frames = 0;
  for (auto _ : state) {
    // A fresh buffer per iteration, so nothing is carried over from the previous pass.
    servers::FrameBuffer buffer;
    for (std::size_t at = 0; at < stream.size();) {
      auto space = buffer.space();
      // The copy is bounded by the read size, the free space and the bytes left. For example, with
      // chunk 1460 and 300 bytes left, n is 300, unless less space is free.
      const auto n = std::min({chunk, space.size(), stream.size() - at});
      std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, space.begin());
      // Commits the copied bytes so that next() can see them.
      buffer.filled(n);
      at += n;
      // Drains while next() yields Decoded. Any other result ends the drain, and the next copy
      // supplies more bytes.
      for (auto r = buffer.next(); std::holds_alternative<servers::Decoded>(r); r = buffer.next()) {
        benchmark::DoNotOptimize(r);
        ++frames;
      }
    }
  }
  // Counts frames over all iterations, so the rate is reported in frames per second.
  state.SetItemsProcessed(frames);
}
// Read sizes: a typical TCP segment, and the reader's whole buffer.
BENCHMARK(DirconFrameDecode)->Arg(1460)->Arg(8192);

void DirconNotifierTick16Clients(benchmark::State& state) {
  asio::io_context io;
  // The registry is filled once, on a plain io_context, before timing starts.
  auto clients = servers::make_client_registry();
  std::vector<runtime::Receiver<servers::FrameBytes>> receivers;
  runtime::block_on(
      io,
      [](servers::ClientRegistry c, std::vector<runtime::Receiver<servers::FrameBytes>>& rxs) -> runtime::Task<void> {
        auto held = co_await c->lock();
        // Sixteen clients with ids 1 to 16, each with its own bounded queue and the cps and csc
        // flags set.
        for (std::uint64_t id = 1; id <= 16; ++id) {
          auto [tx, rx] = runtime::channel<servers::FrameBytes>(servers::kClientQueueCapacity);
          auto client = std::make_shared<servers::DirconClientState>();
          client->flags.cps = client->flags.csc = true;
          held->push_back({id, std::move(tx), std::move(client)});
          // The receivers are kept so each iteration can drain what the pass queued, before the
          // queues reach their capacity.
          rxs.push_back(std::move(rx));
        }
      }(clients, receivers));
  servers::RevolutionCounters counters;
  // Argument 0 selects Zwift and 1 selects MyWhoosh.
  const std::string app = state.range(0) == 0 ? "Zwift" : "MyWhoosh";
  for (auto _ : state) {
    // One notifier pass with a fixed sample. The revolution counters carry over from pass to pass.
    runtime::block_on(io, servers::notifier_pass(app, {210, 85, 25.5F}, counters, clients));
    // Takes at most one frame from each client's queue.
    for (auto& rx : receivers) benchmark::DoNotOptimize(rx.try_recv());
  }
  state.SetLabel(app == "Zwift" ? "Zwift, not subscribed" : "MyWhoosh, three characteristics");
}
BENCHMARK(DirconNotifierTick16Clients)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Binds port 0 on loopback so the system picks a free port. The acceptor closes when the function
// returns, which frees the port for the server.
std::uint16_t free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

void DirconShiftToTrainerWrite(benchmark::State& state) {
  runtime::Runtime runtime(static_cast<unsigned>(state.range(0)));
  auto clock = std::make_shared<runtime::SystemClock>();
  auto sim = std::make_shared<StampedFtms>(ble::PeripheralId{ble::BDAddr{{0xC4, 0x0A, 0x1B, 0x2C, 0x3D, 0x01}}},
                                           ble::sim::SimFtmsOptions{}, clock);
  // Connects the stamped simulated trainer over its simulated BLE link before anything else is set
  // up.
  auto connected = runtime::block_on(runtime, ble::connect_trainer_ble(sim, "ftms", 75.0F, clock));
  if (!connected) {
    state.SkipWithError("trainer did not connect");
    return;
  }
  config::AppConfig config;
  // Bridge mode, in which shifts reach the trainer through the bridge's action channel.
  config.app_mode = "bridge";
  auto app_state = state::make_app_state(config);
  auto trainer_slot = runtime::make_slot<std::shared_ptr<ble::Trainer>>();
  // Puts the trainer into the slot under its lock, where the server and the bridge look for it.
  runtime::block_on(runtime, [](ble::TrainerSlot slot, std::shared_ptr<ble::Trainer> t) -> runtime::Task<void> {
    auto held = co_await slot->lock();
    *held = std::move(t);
  }(trainer_slot, std::make_shared<ble::Trainer>(std::move(*connected))));

  auto windows = std::make_shared<NoWindows>();
  auto handles = state::make_server_handles();
  // The server's mDNS advertisement answers on loopback only: nothing leaves this machine.
  ::setenv("TANDREL_MDNS_LOOPBACK", "1", 1);
  // The server gets the same trainer slot, app state and windows as the bridge.
  auto started =
      servers::start_dircon_server(free_port(), "Zwift", {runtime.executor(), app_state, trainer_slot, windows, clock},
                                   config.drivetrain_chainrings, config.drivetrain_cassette);
  if (!started) {
    state.SkipWithError(started.error().c_str());
    return;
  }
  // The cancel token is copied first, because the handle is moved into the cell in the next step.
  const auto server_token = started->cancel_token;
  // Stores the server's handle among the server handles that the bridge is created with.
  runtime::block_on(runtime, [](state::ServerHandlesCell h, state::DirconHandle d) -> runtime::Task<void> {
    auto held = co_await h->lock();
    held->dircon_handle = std::move(d);
  }(handles, std::move(*started)));

  auto keyboard = std::make_shared<bridge::Keyboard>(
      []() -> std::expected<std::unique_ptr<bridge::KeyboardOutput>, std::string> { return std::unexpected("none"); });
  auto b = bridge::Bridge::create(
      {trainer_slot, runtime::make_slot<std::shared_ptr<state::MyWhooshSender>>(), handles, keyboard, clock});
  const auto channels = b->channels();
  runtime::CancellationToken stop;
  // The loop runs on the runtime's general executor, not on the road executor.
  runtime::spawn(runtime.executor(), bridge::bridge_loop(b, windows, app_state, stop));
  b.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the server binds

  // fine_up and fine_down are alternated, so repeated shifts do not keep moving the target the
  // same way.
  const auto up_action = ble::decode_action("fine_up");
  const auto down_action = ble::decode_action("fine_down");
  std::vector<double> micros;
  bool going_up = true;
  for (auto _ : state) {
    // The count is snapshotted before sending, so the spin below ends only on a write that arrived
    // after this send.
    const auto before = sim->arrived.load();
    const ble::Action& action = going_up ? up_action : down_action;
    going_up = !going_up;
    // Stamped on the benchmark thread just before try_send, so the figure includes waking the
    // thread that runs the loop.
    const auto sent_at = Clock::now();
    (void)channels.action_tx.try_send(action);
    // Busy-waits instead of sleeping, so the wake-up of the benchmark thread is not added to the
    // figure.
    while (sim->arrived.load() == before) {
    }
    // Both values are steady-clock ticks: the trainer's stamp minus the send time. For example,
    // 1,000,400,000 ns minus 1,000,000,000 ns gives 400 µs.
    const double us =
        std::chrono::duration<double, std::micro>(Clock::duration(sim->last_at.load()) - sent_at.time_since_epoch())
            .count();
    micros.push_back(us);
    state.SetIterationTime(us / 1e6);
    // A pause so the trainer's answer settles before the next shift.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  // Stops the bridge loop and the DirCon server, then sends the release action with a blocking
  // send.
  stop.cancel();
  server_token.cancel();
  runtime::block_on(runtime, channels.action_tx.send(ble::decode_action(ble::kReleaseId)));
  bench::report_latency(state, std::move(micros));
}
// Runs with 1 and 4 workers, 5000 iterations each, using manual time.
BENCHMARK(DirconShiftToTrainerWrite)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
