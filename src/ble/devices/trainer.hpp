#pragma once
// The connected trainer: an FTMS or a Zwift-protocol trainer behind one set of operations.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "ble/ble_error.hpp"
#include "ble/central.hpp"
#include "ble/devices/ftms_trainer.hpp"
#include "ble/devices/zwift_trainer.hpp"
#include "runtime/cell.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble {

enum class TrainerKind { Ftms, Zwift };

// Writes record state (the last target power and, for Zwift, the last simulation and gear), so
// callers hold the trainer slot's lock across a whole call, retry and pause included.
class Trainer {
 public:
  Trainer(FtmsTrainer trainer, std::shared_ptr<runtime::Clock> clock);
  Trainer(ZwiftTrainer trainer, std::shared_ptr<runtime::Clock> clock);

  // Callers choose between a gear ratio and a wheel circumference by it.
  TrainerKind kind() const;

  // ERG target. Retried once after 100 ms.
  runtime::Task<std::expected<void, BleError>> set_target_power(std::uint16_t watts);
  // SIM parameters: wind speed m/s, grade %, crr, cw kg/m. Retried once after 100 ms.
  runtime::Task<std::expected<void, BleError>> set_simulation_params(float wind_speed, float grade, float crr,
                                                                     float cw);
  // Gear ratio times 10000; an FTMS trainer succeeds without writing. Retried once after 100 ms.
  runtime::Task<std::expected<void, BleError>> set_gear_ratio(std::uint32_t ratio);
  // Only an FTMS trainer with the Wahoo extension writes it; no retry.
  runtime::Task<std::expected<void, BleError>> set_wheel_circumference(std::uint16_t mm);
  runtime::Task<std::expected<void, BleError>> disconnect();

  // The last target power a write set successfully.
  std::optional<std::uint16_t> last_target_power() const;
  const std::shared_ptr<Peripheral>& peripheral() const;

  const FtmsTrainer* ftms() const { return std::get_if<FtmsTrainer>(&variant_); }
  const ZwiftTrainer* zwift() const { return std::get_if<ZwiftTrainer>(&variant_); }

 private:
  std::variant<FtmsTrainer, ZwiftTrainer> variant_;
  std::shared_ptr<runtime::Clock> clock_;
};

// Connects `peripheral` as a Zwift-protocol trainer when `protocol` is exactly "zwift", else as
// an FTMS trainer, then asks for throughput-friendly connection parameters.
runtime::Task<std::expected<Trainer, BleError>> connect_trainer_ble(std::shared_ptr<Peripheral> peripheral,
                                                                    std::string protocol, float rider_weight_kg,
                                                                    std::shared_ptr<runtime::Clock> clock);

// The connected trainer, shared by the link loop that fills it, the bridge and the commands.
using TrainerSlot = std::shared_ptr<runtime::Slot<std::shared_ptr<Trainer>>>;

}  // namespace tandrel::ble
