#pragma once
// A simulated FTMS trainer: a Fitness Machine Control Point that answers every write with a
// response indication, Indoor Bike Data driven by its target power and the rider's cadence, and
// optionally the Fitness Machine Status and Wahoo extension characteristics.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "ble/protocol/ftms_commands.hpp"
#include "ble/sim/sim_peripheral.hpp"

namespace tandrel::ble::sim {

struct SimFtmsOptions {
  std::string local_name = "KICKR CORE 5A1F";
  bool machine_status = true;
  bool wahoo_extension = true;
  // Answers control-point writes with response indications (a compliant trainer does).
  bool responds = true;
  // Notifies Indoor Bike Data at this period while connected, on this executor.
  std::optional<runtime::Clock::duration> telemetry_period{};
  std::optional<asio::any_io_executor> executor{};
};

// The simulation parameters as the trainer received them, in wire units.
struct SimFtmsSimulation {
  std::int16_t wind_mm_per_s = 0;
  std::int16_t grade_hundredths = 0;
  std::uint8_t crr_ten_thousandths = 0;
  std::uint8_t cw_hundredths = 0;
  bool operator==(const SimFtmsSimulation&) const = default;
  // The grade as received, in percent with two decimals ("11.50").
  std::string grade_text() const;
};

class SimFtmsTrainer : public SimPeripheral {
 public:
  SimFtmsTrainer(PeripheralId id, SimFtmsOptions options, std::shared_ptr<runtime::Clock> clock);

  // The rider.
  void set_cadence(std::uint16_t rpm);
  struct CadenceStep {
    runtime::Clock::duration after;  // since the previous step
    std::uint16_t rpm;
  };
  // The rider's cadence over time, on the clock.
  runtime::Task<void> play_cadence(std::vector<CadenceStep> script);
  void set_heart_rate(std::optional<std::uint8_t> bpm);
  // The power the rider makes outside ERG mode.
  void set_rider_power(std::uint16_t watts);

  // What the trainer was told.
  bool has_control() const;
  std::optional<std::uint16_t> target_power() const;
  std::optional<SimFtmsSimulation> simulation() const;
  // Tenths of a millimetre, as written to the Wahoo characteristic.
  std::optional<std::uint16_t> wheel_circumference_wire() const;

  // Another app took control: the next commands are answered "control not permitted" until
  // control is requested again.
  void revoke_control();
  // The next `times` control-point writes are answered with `result` and change nothing.
  void answer_next(FtmsResult result, unsigned times = 1);
  // Every command with op code `op` is answered with `result` and changes nothing, as a trainer
  // does that lacks the feature (for instance simulation) or takes the parameters as invalid.
  void refuse_always(std::uint8_t op, FtmsResult result);
  // The next `times` control-point writes are carried out but get no response indication.
  void leave_out_next_answers(unsigned times = 1);
  // The answer to the next control-point write is held back and sent just before the answer to
  // the write after it, so the two arrive out of order.
  void hold_back_next_answer();

  // Notifies one Indoor Bike Data value from the current state.
  void emit_indoor_bike_data();

  // Called after every control-point write, outside the trainer's locks: what it was told may
  // have changed. Lets a watcher follow it without polling.
  void on_told(std::function<void()> callback);

  static std::vector<std::uint8_t> indoor_bike_data(float speed_kmh, std::uint16_t cadence_rpm,
                                                    std::int16_t power_watts, std::optional<std::uint8_t> heart_rate);

 protected:
  std::optional<std::string> on_write(const Uuid& characteristic, std::span<const std::uint8_t> value,
                                      WriteType type) override;
  void on_connected() override;
  void on_disconnected() override;

 private:
  // The control point's answer to one command, and a status notification when the command
  // changed the machine's state.
  struct Answer {
    std::vector<std::uint8_t> response;
    std::optional<std::vector<std::uint8_t>> status;
  };
  Answer handle_command(std::span<const std::uint8_t> value);
  static runtime::Task<void> tick(std::weak_ptr<SimFtmsTrainer> self, std::uint64_t generation,
                                  runtime::Clock::duration period, std::shared_ptr<runtime::Clock> clock);

  const SimFtmsOptions options_;
  const std::shared_ptr<runtime::Clock> clock_;
  mutable std::mutex state_mutex_;
  std::function<void()> told_;  // under state_mutex_
  bool control_ = false;
  bool erg_ = false;
  std::optional<std::uint16_t> target_power_;
  std::optional<SimFtmsSimulation> simulation_;
  std::optional<std::uint16_t> wheel_wire_;
  std::uint16_t cadence_ = 0;
  std::uint16_t rider_power_ = 150;
  std::optional<std::uint8_t> heart_rate_;
  std::optional<FtmsResult> forced_result_;
  unsigned forced_times_ = 0;
  std::map<std::uint8_t, FtmsResult> refused_ops_;
  unsigned answers_to_leave_out_ = 0;
  bool hold_back_answer_ = false;
  std::optional<std::vector<std::uint8_t>> held_answer_;
};

}  // namespace tandrel::ble::sim
