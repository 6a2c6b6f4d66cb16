#pragma once
// Stand-ins that the road benchmarks share: a simulated FTMS trainer that stamps the writes
// reaching it, and windows that swallow every event.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "ble/sim/sim_ftms_trainer.hpp"
#include "state/app_handle.hpp"

namespace tandrel::bench {

// Stamps every write that reaches the trainer, on the steady clock.
class StampedFtms final : public ble::sim::SimFtmsTrainer {
 public:
  using SimFtmsTrainer::SimFtmsTrainer;
  std::atomic<std::uint64_t> arrived{0};
  std::atomic<std::chrono::steady_clock::rep> last_at{0};

 protected:
  std::optional<std::string> on_write(const ble::Uuid& characteristic, std::span<const std::uint8_t> value,
                                      ble::WriteType type) override {
    last_at.store(std::chrono::steady_clock::now().time_since_epoch().count());
    arrived.fetch_add(1);
    return SimFtmsTrainer::on_write(characteristic, value, type);
  }
};

class NoWindows final : public state::AppHandle {
 public:
  std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json& payload) override {
    benchmark::DoNotOptimize(payload);
    return {};
  }
};

}  // namespace tandrel::bench
