#pragma once
// The virtual gearbox of the standalone mode: a table of target powers, one per gear ratio, with
// gear shifts, fine power steps (both accelerated when presses follow each other quickly) and
// continuous ramps. Pure state: the owner holds the application-state lock around every call and
// passes in the time, so nothing here waits, fails or reads a clock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "config/config_model.hpp"
#include "state/gearbox_state.hpp"

namespace tandrel::state {

class Gearbox {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // First gear, at the first entry of the watt table; no press series, no ramp.
  static Gearbox from_config(const config::AppConfig& config);

  // Takes the new settings, zones and ratios; keeps the power (pulled into the new limits) and
  // moves to the gear nearest it. The press series and a running ramp carry on.
  void update_config(const config::AppConfig& config);

  // Steps the power by `direction` × the fine step (grown by a quick press series, at most
  // `fine_step_max`) and moves to the gear nearest the new power.
  GearboxState fine_adjust(std::int32_t direction, TimePoint now);
  // Jumps `direction` gears (more in a quick series) and takes that gear's power.
  GearboxState shift(std::int32_t direction, TimePoint now);

  // Gear, power and press series stay as they are; callers take a snapshot afterwards.
  void start_ramp(std::int32_t direction);
  // Advances a running ramp by `dt_seconds`; a snapshot only when a whole watt has gathered.
  std::optional<GearboxState> ramp_tick(double dt_seconds);
  // Ends a running ramp on the gear nearest the power reached; unchanged when none runs.
  GearboxState ramp_stop();

  GearboxState snapshot() const;

  std::span<const std::uint16_t> gear_watts() const { return gear_watts_; }
  std::span<const double> gear_ratios() const { return gear_ratios_; }
  std::span<const config::ZoneConfig> zones() const { return zones_; }
  std::size_t total_gears() const { return gear_watts_.size(); }
  std::size_t current_gear() const { return current_gear_; }
  std::uint16_t current_watts() const { return current_watts_; }
  bool is_ramping() const { return is_ramping_; }
  std::int32_t ramp_direction() const { return ramp_direction_; }
  double ramp_accumulator() const { return ramp_accumulator_; }
  std::uint32_t press_streak() const { return press_streak_; }
  std::optional<TimePoint> last_press() const { return last_press_; }
  std::uint16_t ftp() const { return ftp_; }
  std::uint16_t min_watts() const { return min_watts_; }
  std::uint16_t max_watts() const { return max_watts_; }

 private:
  Gearbox() = default;
  void take_settings(const config::AppConfig& config);
  // Press acceleration shared by shifts and fine steps: the multiplier of this press.
  std::uint64_t press(TimePoint now);

  std::vector<config::ZoneConfig> zones_;
  std::vector<std::uint16_t> gear_watts_;
  std::vector<double> gear_ratios_;
  std::optional<TimePoint> last_press_;
  std::uint64_t acceleration_window_ms_ = 0;
  std::size_t current_gear_ = 0;
  double ramp_accumulator_ = 0.0;
  std::uint32_t press_streak_ = 0;
  std::int32_t ramp_direction_ = 0;
  std::uint16_t ftp_ = 0;
  std::uint16_t min_watts_ = 0;
  std::uint16_t max_watts_ = 0;
  std::uint16_t fine_step_ = 0;
  std::uint16_t fine_step_max_ = 0;
  std::uint16_t ramp_rate_watts_per_sec_ = 0;
  std::uint16_t current_watts_ = 0;
  bool is_ramping_ = false;
};

}  // namespace tandrel::state
