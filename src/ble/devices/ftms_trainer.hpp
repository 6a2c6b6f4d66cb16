#pragma once
// A trainer driven through the Fitness Machine Service control point, with Wahoo's
// wheel-circumference extension when the trainer has it.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ble/ble_error.hpp"
#include "ble/central.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble {

class FtmsTrainer {
 public:
  // Connects, subscribes Indoor Bike Data and the control point (and the machine status when
  // present) and acquires control. A failure after the link came up disconnects it again.
  static runtime::Task<std::expected<FtmsTrainer, BleError>> connect(std::shared_ptr<Peripheral> peripheral,
                                                                     std::shared_ptr<runtime::Clock> clock);

  runtime::Task<std::expected<void, BleError>> set_target_power(std::uint16_t watts);
  runtime::Task<std::expected<void, BleError>> set_simulation_params(float wind_speed, float grade, float crr,
                                                                     float cw);
  // Succeeds without writing when the trainer has no Wahoo extension.
  runtime::Task<std::expected<void, BleError>> set_wheel_circumference(std::uint16_t mm);

  std::optional<std::uint16_t> last_target_power() const { return last_target_power_; }
  const std::shared_ptr<Peripheral>& peripheral() const { return peripheral_; }
  bool has_wahoo_extension() const { return wahoo_.has_value(); }

  // Why one control-point command failed.
  struct CommandFailure {
    std::string text;
    bool control_not_permitted = false;
    // The trainer answered with a refusal (as opposed to a write that did not get through).
    bool refused = false;
  };

 private:
  FtmsTrainer(std::shared_ptr<Peripheral> peripheral, std::shared_ptr<runtime::Clock> clock,
              Characteristic control_point, Characteristic indoor_bike_data, std::optional<Characteristic> wahoo,
              std::optional<NotificationStream> responses);

  // One control-point write and the trainer's answer to it.
  runtime::Task<std::expected<void, CommandFailure>> command(std::vector<std::uint8_t> bytes);
  // The same, asking for control once more when the trainer says control is not permitted.
  runtime::Task<std::expected<void, CommandFailure>> command_with_control(std::vector<std::uint8_t> bytes);

  std::shared_ptr<Peripheral> peripheral_;
  std::shared_ptr<runtime::Clock> clock_;
  Characteristic control_point_;
  Characteristic indoor_bike_data_;
  std::optional<Characteristic> wahoo_;
  // Our own notification stream, read only for the control point's response indications.
  std::shared_ptr<NotificationStream> responses_;
  std::optional<std::uint16_t> last_target_power_;
  // Control-point writes in a row that got no response indication; after two, this link's
  // writes no longer wait for one (a reconnect builds a new trainer that waits again).
  unsigned missed_responses_ = 0;
  bool awaits_responses_ = true;
};

}  // namespace tandrel::ble
