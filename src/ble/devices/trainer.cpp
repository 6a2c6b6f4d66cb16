/*
 * Holds either an FtmsTrainer or a ZwiftTrainer in one variant and forwards each operation to
 * whichever is held. Power, simulation and gear writes go through retry_once; a write one kind has
 * no use for succeeds without writing. connect_trainer_ble picks the kind from the protocol
 * string, connects it, waits 500 ms, then asks for throughput connection parameters, whose failure
 * is only logged.
 */
#include "ble/devices/trainer.hpp"

#include <chrono>

#include "ble/devices/trainer_write.hpp"
#include "log/log.hpp"

namespace tandrel::ble {

namespace {

constexpr auto kTarget = "tandrel_app_lib::ble::trainer";
// The pause between acquiring the trainer and the connection-parameter request in
// connect_trainer_ble.
constexpr auto kSettleBeforeParameters = std::chrono::milliseconds(500);

// An operation that has nothing to write on this kind of trainer.
runtime::Task<std::expected<void, BleError>> succeeded() { co_return std::expected<void, BleError>{}; }

}  // namespace

Trainer::Trainer(FtmsTrainer trainer, std::shared_ptr<runtime::Clock> clock)
    : variant_(std::move(trainer)), clock_(std::move(clock)) {}

Trainer::Trainer(ZwiftTrainer trainer, std::shared_ptr<runtime::Clock> clock)
    : variant_(std::move(trainer)), clock_(std::move(clock)) {}

// Anything not FTMS is Zwift, since the variant has just these two alternatives.
TrainerKind Trainer::kind() const { return ftms() ? TrainerKind::Ftms : TrainerKind::Zwift; }

runtime::Task<std::expected<void, BleError>> Trainer::set_target_power(std::uint16_t watts) {
  // The callable captures this, so the Trainer must outlive the returned task.
  return retry_once(*clock_, "set_target_power", [this, watts] {
    return std::visit([watts](auto& t) { return t.set_target_power(watts); }, variant_);
  });
}

runtime::Task<std::expected<void, BleError>> Trainer::set_simulation_params(float wind_speed, float grade, float crr,
                                                                            float cw) {
  return retry_once(*clock_, "set_simulation_params", [this, wind_speed, grade, crr, cw] {
    return std::visit([&](auto& t) { return t.set_simulation_params(wind_speed, grade, crr, cw); }, variant_);
  });
}

runtime::Task<std::expected<void, BleError>> Trainer::set_gear_ratio(std::uint32_t ratio) {
  // The pointer into variant_ is captured by the callable and stays valid only while this Trainer
  // lives and variant_ is not reassigned.
  auto* zwift_trainer = std::get_if<ZwiftTrainer>(&variant_);
  // An FTMS trainer has no gear ratio: an immediate success is returned.
  if (!zwift_trainer) return succeeded();
  return retry_once(*clock_, "set_gear_ratio", [zwift_trainer, ratio] { return zwift_trainer->set_gear_ratio(ratio); });
}

runtime::Task<std::expected<void, BleError>> Trainer::set_wheel_circumference(std::uint16_t mm) {
  auto* ftms_trainer = std::get_if<FtmsTrainer>(&variant_);
  // A Zwift trainer has nothing to write here: success.
  if (!ftms_trainer) co_return std::expected<void, BleError>{};
  co_return co_await ftms_trainer->set_wheel_circumference(mm);
}

runtime::Task<std::expected<void, BleError>> Trainer::disconnect() {
  // Goes to the peripheral directly, whichever kind is held; its error is wrapped as btle.
  auto r = co_await peripheral()->disconnect();
  if (!r) co_return std::unexpected(BleError::btle(r.error()));
  co_return std::expected<void, BleError>{};
}

std::optional<std::uint16_t> Trainer::last_target_power() const {
  return std::visit([](const auto& t) { return t.last_target_power(); }, variant_);
}

const std::shared_ptr<Peripheral>& Trainer::peripheral() const {
  // The explicit reference return type is needed: without it the lambda would return a copy, and
  // this function would hand back a reference to a temporary.
  return std::visit([](const auto& t) -> const std::shared_ptr<Peripheral>& { return t.peripheral(); }, variant_);
}

runtime::Task<std::expected<Trainer, BleError>> connect_trainer_ble(std::shared_ptr<Peripheral> peripheral,
                                                                    std::string protocol, float rider_weight_kg,
                                                                    std::shared_ptr<runtime::Clock> clock) {
  // Trainer has no default constructor and is built in one of two branches, hence the optional.
  std::optional<Trainer> trainer;
  // Only this exact value picks Zwift; any other value connects as FTMS.
  if (protocol == "zwift") {
    auto connected = co_await ZwiftTrainer::connect(peripheral, rider_weight_kg, clock);
    if (!connected) co_return std::unexpected(std::move(connected.error()));
    trainer.emplace(std::move(*connected), clock);
  } else {
    auto connected = co_await FtmsTrainer::connect(peripheral, clock);
    if (!connected) co_return std::unexpected(std::move(connected.error()));
    trainer.emplace(std::move(*connected), clock);
  }

  // Gives the freshly connected link 500 ms before the connection parameters are renegotiated.
  co_await clock->sleep(kSettleBeforeParameters);
  // Failure is only logged at debug level; the connected trainer is returned either way.
  if (auto r = co_await peripheral->request_throughput_connection_parameters()) {
    LOG_INFO(kTarget, "Requested ThroughputOptimized BLE connection parameters");
  } else {
    LOG_DEBUG(kTarget, "Connection parameter request not supported: {}", r.error());
  }
  // Once either kind has connected, the trainer is always returned.
  co_return std::move(*trainer);
}

}  // namespace tandrel::ble
