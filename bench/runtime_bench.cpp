// Costs of the runtime primitives on the worker pool.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <asio/post.hpp>

#include "latency.hpp"

#include "runtime/async_mutex.hpp"
#include "runtime/block_on.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

namespace {

using namespace tandrel::runtime;

constexpr int kBatch = 1'000;

// What a hand-over to a sleeping thread costs on its own: a handler posted from outside to a pool
// whose workers all sleep, until it runs. The road benchmarks pay this once per press when the
// press comes from another thread; every further hop that lands on a sleeping worker pays it again.
void BM_WakeSleepingThread(benchmark::State& state) {
  Runtime runtime(static_cast<unsigned>(state.range(0)));
  using Clock = std::chrono::steady_clock;
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    std::atomic<Clock::rep> ran_at{0};
    const auto posted = Clock::now();
    asio::post(runtime.executor(), [&] { ran_at.store(Clock::now().time_since_epoch().count()); });
    while (ran_at.load() == 0) {
    }
    const double us =
        std::chrono::duration<double, std::micro>(Clock::time_point(Clock::duration(ran_at.load())) - posted).count();
    micros.push_back(us);
    state.SetIterationTime(us / 1e6);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  tandrel::bench::report_latency(state, std::move(micros));
}
BENCHMARK(BM_WakeSleepingThread)->Arg(1)->Arg(4)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One item's trip from a task to a task on another worker and back, halved: the latency of one
// channel hop between two workers.
void ChannelHopBetweenTwoWorkers(benchmark::State& state) {
  Runtime runtime(static_cast<unsigned>(state.range(0)));
  auto [ping_tx, ping_rx] = channel<int>(1);
  auto [pong_tx, pong_rx] = channel<int>(1);
  spawn(runtime.executor(), [](Receiver<int> ping, Sender<int> pong) -> Task<void> {
    while (auto item = co_await ping.recv()) co_await pong.send(*item);
  }(std::move(ping_rx), std::move(pong_tx)));
  for (auto _ : state) {
    block_on(runtime, [](Sender<int>& ping, Receiver<int>& pong) -> Task<void> {
      for (int i = 0; i < kBatch; ++i) {
        co_await ping.send(i);
        benchmark::DoNotOptimize(co_await pong.recv());
      }
    }(ping_tx, pong_rx));
  }
  state.SetItemsProcessed(state.iterations() * kBatch * 2);
  state.counters["per_hop"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch * 2),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ping_tx = Sender<int>();
}
BENCHMARK(ChannelHopBetweenTwoWorkers)->Arg(2)->Arg(1)->UseRealTime();

// Items streamed from one worker to another through a channel of the bridge's capacity.
void ChannelStreamBetweenTwoWorkers(benchmark::State& state) {
  Runtime runtime(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    auto [tx, rx] = channel<int>(64);
    spawn(runtime.executor(), [](Sender<int> tx) -> Task<void> {
      for (int i = 0; i < kBatch * 10; ++i) co_await tx.send(i);
    }(std::move(tx)));
    block_on(runtime, [](Receiver<int> rx) -> Task<void> {
      while (auto item = co_await rx.recv()) benchmark::DoNotOptimize(*item);
    }(std::move(rx)));
  }
  state.SetItemsProcessed(state.iterations() * kBatch * 10);
  state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch * 10),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ChannelStreamBetweenTwoWorkers)->Arg(2)->Arg(1)->UseRealTime();

void AsyncMutexUncontendedLockUnlock(benchmark::State& state) {
  Runtime runtime(1);
  AsyncMutex mutex;
  for (auto _ : state) {
    block_on(runtime, [](AsyncMutex& mutex) -> Task<void> {
      for (int i = 0; i < kBatch; ++i) {
        auto guard = co_await mutex.lock();
        benchmark::DoNotOptimize(guard);
      }
    }(mutex));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["per_lock"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(AsyncMutexUncontendedLockUnlock)->UseRealTime();

}  // namespace
