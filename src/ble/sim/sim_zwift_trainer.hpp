#pragma once
// A simulated Zwift-protocol trainer: ASYNC, SYNC RX and SYNC TX, the "RideOn" handshake,
// protocol-buffer commands on SYNC RX and riding data notified on ASYNC.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "ble/sim/sim_peripheral.hpp"

namespace tandrel::ble::sim {

struct SimZwiftOptions {
  std::string local_name = "Zwift Hub";
  // Leaves one characteristic out, as a trainer with other firmware might.
  bool sync_tx = true;
  // Notifies riding data at this period once the handshake is done, on this executor.
  std::optional<runtime::Clock::duration> telemetry_period{};
  std::optional<asio::any_io_executor> executor{};
};

// The fields of the last command messages, as the trainer decoded them.
struct SimZwiftSimulation {
  std::int32_t wind = 0;   // mm/s
  std::int32_t grade = 0;  // hundredths of a percent
  std::uint64_t crr = 0;   // ten-thousandths
  std::uint64_t cw = 0;    // hundredths of kg/m
  bool operator==(const SimZwiftSimulation&) const = default;
};

class SimZwiftTrainer : public SimPeripheral {
 public:
  SimZwiftTrainer(PeripheralId id, SimZwiftOptions options, std::shared_ptr<runtime::Clock> clock);

  void set_cadence(std::uint16_t rpm);
  struct CadenceStep {
    runtime::Clock::duration after;  // since the previous step
    std::uint16_t rpm;
  };
  // The rider's cadence over time, on the clock.
  runtime::Task<void> play_cadence(std::vector<CadenceStep> script);
  void set_rider_power(std::uint16_t watts);

  bool handshake_done() const;
  std::optional<std::uint16_t> target_power() const;
  std::optional<SimZwiftSimulation> simulation() const;
  std::optional<std::uint64_t> gear_ratio() const;
  std::optional<std::uint64_t> rider_weight_hundredths() const;
  // Writes the trainer could not make sense of.
  unsigned malformed_writes() const;

  // Notifies one riding-data value from the current state.
  void emit_riding_data();

  // ASYNC value of riding data: message type 00 03, then power (0.1 W), cadence (0.1 rpm) and
  // speed (mm/s), each zig-zag.
  static std::vector<std::uint8_t> riding_data(std::int32_t power_tenths, std::int32_t cadence_tenths,
                                               std::int32_t speed_mm_per_s);

 protected:
  std::optional<std::string> on_write(const Uuid& characteristic, std::span<const std::uint8_t> value,
                                      WriteType type) override;
  void on_disconnected() override;

 private:
  bool apply_command(std::span<const std::uint8_t> message);
  static runtime::Task<void> tick(std::weak_ptr<SimZwiftTrainer> self, std::uint64_t generation,
                                  runtime::Clock::duration period, std::shared_ptr<runtime::Clock> clock);

  const SimZwiftOptions options_;
  const std::shared_ptr<runtime::Clock> clock_;
  mutable std::mutex state_mutex_;
  bool ride_on_ = false;
  bool handshake_ = false;
  bool erg_ = false;
  std::optional<std::uint16_t> target_power_;
  std::optional<SimZwiftSimulation> simulation_;
  std::optional<std::uint64_t> gear_ratio_;
  std::optional<std::uint64_t> rider_weight_;
  std::uint16_t cadence_ = 0;
  std::uint16_t rider_power_ = 150;
  unsigned malformed_ = 0;
};

}  // namespace tandrel::ble::sim
