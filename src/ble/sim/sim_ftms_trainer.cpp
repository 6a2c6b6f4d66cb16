/*
 * Simulates a fitness machine trainer on top of SimPeripheral. A control-point write goes through
 * on_write, which checks the write type and the subscription, lets handle_command change control,
 * ERG and simulation state under state_mutex_, then sends the response indications and an optional
 * status notification outside that lock. The test hooks set counters and a map that handle_command
 * and on_write consume, so answers can be forced, refused, left out or reordered. Indoor Bike Data
 * is built from cadence, power and heart rate, either on demand or by a ticker that on_connected
 * spawns for each link.
 */
#include "ble/sim/sim_ftms_trainer.hpp"

#include <cmath>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "ble/gatt_uuids.hpp"
#include "runtime/spawn.hpp"
#include "util/saturating_cast.hpp"

namespace tandrel::ble::sim {

namespace {

constexpr Uuid kWahooServiceUuid = uuid("a026ee01-0a7d-4ab3-97fa-f1500f9feb8b");
// Fitness Machine Status op codes.
constexpr std::uint8_t kStatusReset = 0x01;
constexpr std::uint8_t kStatusTargetPowerChanged = 0x08;
constexpr std::uint8_t kStatusSimulationChanged = 0x12;
constexpr std::uint8_t kStatusControlPermissionLost = 0xFF;
constexpr std::uint8_t kFtmsOpReset = 0x01;

// Four characteristics are always listed, and the status characteristic and the extension control
// point are added only when their options are set. Each entry's two flags are notifies and
// writable, so only the two control characteristics accept writes.
std::vector<SimCharacteristic> ftms_gatt(const SimFtmsOptions& options) {
  std::vector<SimCharacteristic> gatt = {
      {Uuid::from_short(0x2ACC), kFtmsServiceUuid, false, false},  // Fitness Machine Feature
      {kIndoorBikeDataUuid, kFtmsServiceUuid, true, false},
      {Uuid::from_short(0x2AD8), kFtmsServiceUuid, false, false},  // Supported Power Range
      {kFtmsControlPointUuid, kFtmsServiceUuid, true, true},
  };
  if (options.machine_status) gatt.push_back({kFtmsStatusUuid, kFtmsServiceUuid, true, false});
  if (options.wahoo_extension) gatt.push_back({kWahooControlUuid, kWahooServiceUuid, true, true});
  return gatt;
}

// Reads a little-endian 16-bit value, and the caller must ensure pos + 1 is inside v. The bytes 2C
// 01 give 300.
std::uint16_t u16_at(std::span<const std::uint8_t> v, std::size_t pos) {
  return static_cast<std::uint16_t>(v[pos] | (v[pos + 1] << 8));
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::vector<std::uint8_t> response(std::uint8_t op, FtmsResult result) {
  return {kFtmsOpResponse, op, static_cast<std::uint8_t>(result)};
}

}  // namespace

// The base class is initialised first, so it reads options before options_ moves from it. clock is
// copied into the base and then moved into clock_.
SimFtmsTrainer::SimFtmsTrainer(PeripheralId id, SimFtmsOptions options, std::shared_ptr<runtime::Clock> clock)
    : SimPeripheral(id, PeripheralProperties{options.local_name, {kFtmsServiceUuid}}, ftms_gatt(options), clock),
      options_(std::move(options)),
      clock_(std::move(clock)) {}

void SimFtmsTrainer::set_cadence(std::uint16_t rpm) {
  const std::lock_guard lock(state_mutex_);
  cadence_ = rpm;
}

void SimFtmsTrainer::set_heart_rate(std::optional<std::uint8_t> bpm) {
  const std::lock_guard lock(state_mutex_);
  heart_rate_ = bpm;
}

runtime::Task<void> SimFtmsTrainer::play_cadence(std::vector<CadenceStep> script) {
  for (const auto& step : script) {
    co_await clock_->sleep(step.after);
    set_cadence(step.rpm);
  }
}

void SimFtmsTrainer::set_rider_power(std::uint16_t watts) {
  const std::lock_guard lock(state_mutex_);
  rider_power_ = watts;
}

bool SimFtmsTrainer::has_control() const {
  const std::lock_guard lock(state_mutex_);
  return control_;
}

std::optional<std::uint16_t> SimFtmsTrainer::target_power() const {
  const std::lock_guard lock(state_mutex_);
  return target_power_;
}

std::optional<SimFtmsSimulation> SimFtmsTrainer::simulation() const {
  const std::lock_guard lock(state_mutex_);
  return simulation_;
}

std::optional<std::uint16_t> SimFtmsTrainer::wheel_circumference_wire() const {
  const std::lock_guard lock(state_mutex_);
  return wheel_wire_;
}

// The permission-lost status is sent after the state lock is released, because notify takes the
// peripheral's own lock. Request control still succeeds afterwards.
void SimFtmsTrainer::revoke_control() {
  {
    const std::lock_guard lock(state_mutex_);
    control_ = false;
  }
  if (options_.machine_status) notify(kFtmsStatusUuid, {kStatusControlPermissionLost});
}

void SimFtmsTrainer::answer_next(FtmsResult result, unsigned times) {
  const std::lock_guard lock(state_mutex_);
  forced_result_ = result;
  forced_times_ = times;
}

void SimFtmsTrainer::refuse_always(std::uint8_t op, FtmsResult result) {
  const std::lock_guard lock(state_mutex_);
  refused_ops_[op] = result;
}

void SimFtmsTrainer::leave_out_next_answers(unsigned times) {
  const std::lock_guard lock(state_mutex_);
  answers_to_leave_out_ = times;
}

void SimFtmsTrainer::hold_back_next_answer() {
  const std::lock_guard lock(state_mutex_);
  hold_back_answer_ = true;
}

std::string SimFtmsSimulation::grade_text() const {
  // The sign and the magnitude are formatted separately, so values from -99 to -1 keep their minus
  // sign: -5 gives "-0.05" and -1150 gives "-11.50".
  const int hundredths = grade_hundredths;
  return fmt::format("{}{}.{:02}", hundredths < 0 ? "-" : "", std::abs(hundredths) / 100, std::abs(hundredths) % 100);
}

void SimFtmsTrainer::emit_indoor_bike_data() {
  std::vector<std::uint8_t> value;
  {
    const std::lock_guard lock(state_mutex_);
    // At zero cadence both power and speed are zero. Otherwise ERG mode with a target reports the
    // target power, and every other state reports the rider's power.
    const std::uint16_t power = cadence_ == 0 ? 0 : (erg_ && target_power_ ? *target_power_ : rider_power_);
    // Steady-state speed on the flat: drag power grows with the cube of speed.
    const float speed_kmh = cadence_ == 0 ? 0.0F : std::cbrt(static_cast<float>(power) / 0.3F) * 3.6F;
    value = indoor_bike_data(speed_kmh, cadence_, static_cast<std::int16_t>(power), heart_rate_);
  }
  notify(kIndoorBikeDataUuid, std::move(value));
}

std::vector<std::uint8_t> SimFtmsTrainer::indoor_bike_data(float speed_kmh, std::uint16_t cadence_rpm,
                                                           std::int16_t power_watts,
                                                           std::optional<std::uint8_t> heart_rate) {
  // Flags: speed present (bit 0 clear), instantaneous cadence (bit 2), power (bit 6), heart rate (bit 9).
  std::uint16_t flags = 0x0044;
  if (heart_rate) flags |= 0x0200;
  std::vector<std::uint8_t> out;
  put_u16(out, flags);
  // Speed goes out in units of 0.01 km/h, so 36 km/h becomes 3600.
  put_u16(out, util::saturating_round<std::uint16_t>(speed_kmh * 100.0F));
  // Cadence is sent in half-rpm units, so 90 rpm goes out as 180.
  put_u16(out, static_cast<std::uint16_t>(cadence_rpm * 2));
  put_u16(out, static_cast<std::uint16_t>(power_watts));
  if (heart_rate) out.push_back(*heart_rate);
  return out;
}

std::optional<std::string> SimFtmsTrainer::on_write(const Uuid& characteristic, std::span<const std::uint8_t> value,
                                                    WriteType type) {
  // Both characteristics take writes with response only; a real stack refuses the other kind.
  if ((characteristic == kFtmsControlPointUuid || characteristic == kWahooControlUuid) &&
      type != WriteType::WithResponse) {
    return "Write Not Permitted";
  }
  // The extension characteristic only records a wheel circumference, taken from a
  // set-circumference command of at least three bytes. Every other write to it is accepted and
  // ignored, and nothing on it is answered.
  if (characteristic == kWahooControlUuid) {
    if (value.size() >= 3 && value[0] == kWahooOpSetWheelCircumference) {
      const std::lock_guard lock(state_mutex_);
      wheel_wire_ = u16_at(value, 1);
    }
    return std::nullopt;
  }
  if (characteristic != kFtmsControlPointUuid) return std::nullopt;
  // A control point without indications enabled refuses writes at the attribute level.
  if (!subscribed(kFtmsControlPointUuid)) return "Client Characteristic Configuration Descriptor Improperly Configured";

  const Answer answer = handle_command(value);
  std::vector<std::vector<std::uint8_t>> answers;
  std::function<void()> told;
  {
    const std::lock_guard lock(state_mutex_);
    told = told_;
    // An answer held back from the previous write always goes out first, ahead of whatever happens
    // to this write's answer.
    if (held_answer_) answers.push_back(*std::exchange(held_answer_, std::nullopt));
    // Leaving out takes precedence over holding back, so a pending hold-back waits for a later
    // write. With responds false, answers are neither sent nor queued unless they are held back.
    if (answers_to_leave_out_ > 0) {
      --answers_to_leave_out_;
    } else if (std::exchange(hold_back_answer_, false)) {
      held_answer_ = answer.response;
    } else if (options_.responds) {
      answers.push_back(answer.response);
    }
  }
  // Notifications are sent after state_mutex_ is released, because notify takes the peripheral's
  // lock. The copied callback runs last, after the status has gone out.
  for (auto& a : answers) notify(kFtmsControlPointUuid, std::move(a));
  if (answer.status && options_.machine_status) notify(kFtmsStatusUuid, *answer.status);
  if (told) told();
  return std::nullopt;
}

void SimFtmsTrainer::on_told(std::function<void()> callback) {
  const std::lock_guard lock(state_mutex_);
  told_ = std::move(callback);
}

SimFtmsTrainer::Answer SimFtmsTrainer::handle_command(std::span<const std::uint8_t> value) {
  const std::lock_guard lock(state_mutex_);
  if (value.empty()) return {response(0x00, FtmsResult::InvalidParameter), std::nullopt};
  const std::uint8_t op = value[0];
  // Forced results are used up before refused op codes are checked or the command is read. They
  // apply to any op code, change no state and emit no status.
  if (forced_times_ > 0) {
    --forced_times_;
    return {response(op, *forced_result_), std::nullopt};
  }
  if (const auto refused = refused_ops_.find(op); refused != refused_ops_.end()) {
    return {response(op, refused->second), std::nullopt};
  }
  switch (op) {
    case kFtmsOpRequestControl:
      if (value.size() != 1) return {response(op, FtmsResult::InvalidParameter), std::nullopt};
      control_ = true;
      return {response(op, FtmsResult::Success), std::nullopt};
    // Reset requires control and then drops it, together with ERG mode, target power and
    // simulation, and it adds the reset status.
    case kFtmsOpReset:
      if (!control_) return {response(op, FtmsResult::ControlNotPermitted), std::nullopt};
      control_ = false;
      erg_ = false;
      target_power_.reset();
      simulation_.reset();
      return {response(op, FtmsResult::Success), std::vector<std::uint8_t>{kStatusReset}};
    case kFtmsOpSetTargetPower: {
      if (!control_) return {response(op, FtmsResult::ControlNotPermitted), std::nullopt};
      if (value.size() != 3) return {response(op, FtmsResult::InvalidParameter), std::nullopt};
      // The payload 2C 01 sets a 300 W target and enters ERG mode. The status repeats those two
      // bytes after its op code.
      target_power_ = u16_at(value, 1);
      erg_ = true;
      std::vector<std::uint8_t> status{kStatusTargetPowerChanged};
      put_u16(status, *target_power_);
      return {response(op, FtmsResult::Success), status};
    }
    case kFtmsOpSetSimulation: {
      if (!control_) return {response(op, FtmsResult::ControlNotPermitted), std::nullopt};
      if (value.size() != 7) return {response(op, FtmsResult::InvalidParameter), std::nullopt};
      // The seven bytes are the op code, signed wind and grade as little-endian 16-bit values,
      // then the rolling resistance and wind resistance bytes. Leaving ERG mode keeps the target
      // power stored.
      simulation_ = SimFtmsSimulation{static_cast<std::int16_t>(u16_at(value, 1)),
                                      static_cast<std::int16_t>(u16_at(value, 3)), value[5], value[6]};
      erg_ = false;
      std::vector<std::uint8_t> status{kStatusSimulationChanged};
      status.insert(status.end(), value.begin() + 1, value.end());
      return {response(op, FtmsResult::Success), status};
    }
    default: return {response(op, FtmsResult::NotSupported), std::nullopt};
  }
}

void SimFtmsTrainer::on_connected() {
  if (!options_.telemetry_period || !options_.executor) return;
  // shared_from_this requires the trainer to be owned by a shared_ptr. The ticker keeps only a
  // weak_ptr, so it does not keep the trainer alive.
  const auto self = std::static_pointer_cast<SimFtmsTrainer>(shared_from_this());
  runtime::spawn(*options_.executor, tick(self, link_generation(), *options_.telemetry_period, clock_));
}

void SimFtmsTrainer::on_disconnected() {
  const std::lock_guard lock(state_mutex_);
  control_ = false;  // control belongs to a connection
}

runtime::Task<void> SimFtmsTrainer::tick(std::weak_ptr<SimFtmsTrainer> self, std::uint64_t generation,
                                         runtime::Clock::duration period, std::shared_ptr<runtime::Clock> clock) {
  for (;;) {
    co_await clock->sleep(period);
    const auto trainer = self.lock();
    // The first data goes out one period after connecting. An old ticker wakes, sees a newer
    // generation and stops, so after a reconnect only the ticker spawned for the new link emits.
    if (!trainer || !trainer->connected() || trainer->link_generation() != generation) co_return;
    trainer->emit_indoor_bike_data();
  }
}

}  // namespace tandrel::ble::sim
