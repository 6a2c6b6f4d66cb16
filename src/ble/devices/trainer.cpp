#include "ble/devices/trainer.hpp"

#include <chrono>

#include "log/log.hpp"

namespace tandrel::ble {

namespace {

constexpr auto kTarget = "tandrel_app_lib::ble::trainer";
constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr auto kSettleBeforeParameters = std::chrono::milliseconds(500);

}  // namespace

Trainer::Trainer(FtmsTrainer trainer, std::shared_ptr<runtime::Clock> clock)
    : variant_(std::move(trainer)), clock_(std::move(clock)) {}

Trainer::Trainer(ZwiftTrainer trainer, std::shared_ptr<runtime::Clock> clock)
    : variant_(std::move(trainer)), clock_(std::move(clock)) {}

TrainerKind Trainer::kind() const { return ftms() ? TrainerKind::Ftms : TrainerKind::Zwift; }

runtime::Task<std::expected<void, BleError>> Trainer::set_target_power(std::uint16_t watts) {
  auto attempt = [&]() { return std::visit([&](auto& t) { return t.set_target_power(watts); }, variant_); };
  if (auto r = co_await attempt()) co_return r;
  LOG_WARN(kTarget, "set_target_power failed, retrying once...");
  co_await clock_->sleep(kRetryPause);
  co_return co_await attempt();
}

runtime::Task<std::expected<void, BleError>> Trainer::set_simulation_params(float wind_speed, float grade, float crr,
                                                                            float cw) {
  auto attempt = [&]() {
    return std::visit([&](auto& t) { return t.set_simulation_params(wind_speed, grade, crr, cw); }, variant_);
  };
  if (auto r = co_await attempt()) co_return r;
  LOG_WARN(kTarget, "set_simulation_params failed, retrying once...");
  co_await clock_->sleep(kRetryPause);
  co_return co_await attempt();
}

runtime::Task<std::expected<void, BleError>> Trainer::set_gear_ratio(std::uint32_t ratio) {
  auto* zwift_trainer = std::get_if<ZwiftTrainer>(&variant_);
  if (!zwift_trainer) co_return std::expected<void, BleError>{};
  if (auto r = co_await zwift_trainer->set_gear_ratio(ratio)) co_return r;
  LOG_WARN(kTarget, "set_gear_ratio failed, retrying once...");
  co_await clock_->sleep(kRetryPause);
  co_return co_await zwift_trainer->set_gear_ratio(ratio);
}

runtime::Task<std::expected<void, BleError>> Trainer::set_wheel_circumference(std::uint16_t mm) {
  auto* ftms_trainer = std::get_if<FtmsTrainer>(&variant_);
  if (!ftms_trainer) co_return std::expected<void, BleError>{};
  co_return co_await ftms_trainer->set_wheel_circumference(mm);
}

runtime::Task<std::expected<void, BleError>> Trainer::disconnect() {
  auto r = co_await peripheral()->disconnect();
  if (!r) co_return std::unexpected(BleError::btle(r.error()));
  co_return std::expected<void, BleError>{};
}

std::optional<std::uint16_t> Trainer::last_target_power() const {
  return std::visit([](const auto& t) { return t.last_target_power(); }, variant_);
}

const std::shared_ptr<Peripheral>& Trainer::peripheral() const {
  return std::visit([](const auto& t) -> const std::shared_ptr<Peripheral>& { return t.peripheral(); }, variant_);
}

runtime::Task<std::expected<Trainer, BleError>> connect_trainer_ble(std::shared_ptr<Peripheral> peripheral,
                                                                    std::string protocol, float rider_weight_kg,
                                                                    std::shared_ptr<runtime::Clock> clock) {
  std::optional<Trainer> trainer;
  if (protocol == "zwift") {
    auto connected = co_await ZwiftTrainer::connect(peripheral, rider_weight_kg, clock);
    if (!connected) co_return std::unexpected(std::move(connected.error()));
    trainer.emplace(std::move(*connected), clock);
  } else {
    auto connected = co_await FtmsTrainer::connect(peripheral, clock);
    if (!connected) co_return std::unexpected(std::move(connected.error()));
    trainer.emplace(std::move(*connected), clock);
  }

  co_await clock->sleep(kSettleBeforeParameters);
  if (auto r = co_await peripheral->request_throughput_connection_parameters()) {
    LOG_INFO(kTarget, "Requested ThroughputOptimized BLE connection parameters");
  } else {
    LOG_DEBUG(kTarget, "Connection parameter request not supported: {}", r.error());
  }
  co_return std::move(*trainer);
}

}  // namespace tandrel::ble
