/*
 * Holds a connected Zwift-protocol trainer. It keeps the peripheral, the SYNC RX characteristic
 * every command goes to, the ASYNC characteristic, and the rider weight fixed at connect. It also
 * keeps the last power, simulation and gear values written without error. The constructor is
 * private, so connect is the only way to build one.
 */
#pragma once
// A trainer driven through the Zwift protocol: a "RideOn" handshake, then protocol-buffer
// commands written to SYNC RX without response.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "ble/ble_error.hpp"
#include "ble/central.hpp"
#include "ble/protocol/zwift_protocol.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble {

class ZwiftTrainer {
 public:
  // A failure after the link came up disconnects it again.
  static runtime::Task<std::expected<ZwiftTrainer, BleError>> connect(std::shared_ptr<Peripheral> peripheral,
                                                                      float rider_weight_kg,
                                                                      std::shared_ptr<runtime::Clock> clock);

  runtime::Task<std::expected<void, BleError>> set_target_power(std::uint16_t watts);
  runtime::Task<std::expected<void, BleError>> set_simulation_params(float wind_speed, float grade, float crr,
                                                                     float cw);
  // `ratio` is the gear ratio times 10000.
  runtime::Task<std::expected<void, BleError>> set_gear_ratio(std::uint32_t ratio);

  // Each of these is empty until its setter's write has succeeded once.
  std::optional<std::uint16_t> last_target_power() const { return last_target_power_; }
  std::optional<std::uint32_t> last_gear_ratio() const { return last_gear_ratio_; }
  std::optional<SimulationParams> last_simulation() const { return last_simulation_; }
  float rider_weight_kg() const { return rider_weight_kg_; }
  const std::shared_ptr<Peripheral>& peripheral() const { return peripheral_; }

 private:
  ZwiftTrainer(std::shared_ptr<Peripheral> peripheral, Characteristic sync_rx, Characteristic async_char,
               float rider_weight_kg)
      : peripheral_(std::move(peripheral)),
        sync_rx_(sync_rx),
        async_char_(async_char),
        rider_weight_kg_(rider_weight_kg) {}

  // Shared ownership: the peripheral stays alive at least as long as this trainer, and
  // peripheral() hands out the same pointer.
  std::shared_ptr<Peripheral> peripheral_;
  Characteristic sync_rx_;
  Characteristic async_char_;
  float rider_weight_kg_;
  // Read back by set_simulation_params and set_gear_ratio, so each command can carry the other's
  // last value.
  std::optional<std::uint32_t> last_gear_ratio_;
  std::optional<SimulationParams> last_simulation_;
  std::optional<std::uint16_t> last_target_power_;
};

}  // namespace tandrel::ble
