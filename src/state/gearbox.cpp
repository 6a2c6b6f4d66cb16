/*
 * Keeps the gearbox's state and moves it on each command. from_config and update_config copy the
 * settings through take_settings and rebuild the watt table, and every later call reads those
 * copies. Shifts and fine steps both go through press, which turns the gap since the previous
 * press into a multiplier; they then set gear and power together and return a snapshot. A ramp
 * runs from start_ramp to ramp_stop: ramp_tick adds power in whole watts and leaves the gear alone
 * until ramp_stop picks the nearest one. snapshot works out the zone from power and ftp on every
 * call.
 */
#include "state/gearbox.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "log/log.hpp"
#include "state/gear_table.hpp"
#include "state/power_zone.hpp"
#include "util/saturating_cast.hpp"

namespace tandrel::state {

namespace {

constexpr std::string_view kLogTarget = "tandrel_app_lib::bridge::gearbox";

// The whole watts of a ramp's accumulator, truncated toward zero and held to 32 bits.
std::int32_t whole_watts(double accumulator) { return util::saturating_cast<std::int32_t>(accumulator); }

// Overflow needs both operands of the same sign, so the sign of b tells which way it went: b > 0
// saturates at the maximum, b <= 0 at the minimum.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// On overflow the signs decide the bound: equal signs give the maximum, unequal signs the minimum.
std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  return (a < 0) == (b < 0) ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

// front() has an entry to read because watt_table never returns an empty table; current_gear_
// keeps its default 0, so this is gear 0 at that entry.
Gearbox Gearbox::from_config(const config::AppConfig& config) {
  Gearbox gearbox;
  gearbox.take_settings(config);
  gearbox.current_watts_ = gearbox.gear_watts_.front();
  return gearbox;
}

// The power is pulled into the new limits before the gear search, because the search starts from
// it. The new table may hold a different number of gears, so the old gear index is not reused.
void Gearbox::update_config(const config::AppConfig& config) {
  take_settings(config);
  current_watts_ = raise_then_lower(current_watts_, min_watts_, max_watts_);
  current_gear_ = nearest_gear(gear_watts_, current_watts_);
}

void Gearbox::take_settings(const config::AppConfig& config) {
  ftp_ = config.ftp;
  min_watts_ = config.min_watts;
  max_watts_ = config.max_watts;
  fine_step_ = config.fine_step;
  fine_step_max_ = config.fine_step_max;
  acceleration_window_ms_ = config.fine_acceleration_window_ms;
  ramp_rate_watts_per_sec_ = config.ramp_rate_watts_per_sec;
  zones_ = config.zones;
  gear_ratios_ = config.gears;
  // Rebuilt from the ratios just copied, so the table has one entry per ratio. With no ratios it
  // has the single entry min_watts, and then there is one more entry than ratios.
  gear_watts_ = watt_table(gear_ratios_, min_watts_, max_watts_);
}

// Returns the streak plus one: a first press, or one after a gap of at least the window, gives 1,
// and each quick press adds one. With a 300 ms window, presses at 0, 200 and 450 ms give 1, 2 and
// 3, and a fourth at 900 ms gives 1 again. The window is measured from the previous press, not
// from the first.
std::uint64_t Gearbox::press(TimePoint now) {
  bool quick = false;
  if (last_press_) {
    // A clock that steps back counts as no time passed.
    const auto since = std::max(now - *last_press_, TimePoint::duration::zero());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // Whole milliseconds truncate, so 299.9 ms counts as 299. A window of 0 never counts a press
    // as quick.
    quick = static_cast<std::uint64_t>(ms) < acceleration_window_ms_;
  }
  if (quick) {
    // The streak stops at the 32-bit maximum instead of wrapping to 0.
    if (press_streak_ < std::numeric_limits<std::uint32_t>::max()) ++press_streak_;
  } else {
    press_streak_ = 0;
  }
  last_press_ = now;
  // Widened to 64 bits before adding one, so a stopped streak still gives 2^32 rather than 0.
  return std::uint64_t{press_streak_} + 1;
}

GearboxState Gearbox::fine_adjust(std::int32_t direction, TimePoint now) {
  const std::uint64_t multiplier = press(now);
  // fine_step × multiplier stays below 2^49, and direction × step below 2^47: no overflow in 64 bits.
  const auto step =
      static_cast<std::int64_t>(std::min<std::uint64_t>(std::uint64_t{fine_step_} * multiplier, fine_step_max_));
  // With fine_step 5 and fine_step_max 20, a third quick press has step min(15, 20) = 15. With
  // direction -1 that takes 200 W down to 185 W, which is then held in [min_watts, max_watts].
  const std::int64_t change = std::int64_t{direction} * step;
  current_watts_ = raise_then_lower(std::int64_t{current_watts_} + change, min_watts_, max_watts_);
  // The gear follows the power to the nearest table entry, the lowest on a tie.
  current_gear_ = nearest_gear(gear_watts_, current_watts_);
  LOG_INFO(kLogTarget, "Fine {:+}W (step={}) → {}W", change, step, current_watts_);
  return snapshot();
}

GearboxState Gearbox::shift(std::int32_t direction, TimePoint now) {
  const std::uint64_t multiplier = press(now);
  // A third quick press with direction 1 jumps three gears.
  const std::int64_t jump = saturating_mul(direction, static_cast<std::int64_t>(multiplier));
  const std::int64_t target = saturating_add(static_cast<std::int64_t>(current_gear_), jump);
  // The table is never empty, so size() - 1 does not wrap. Gear 1 with a jump of -3 clamps to gear
  // 0.
  const auto last = static_cast<std::int64_t>(gear_watts_.size() - 1);
  current_gear_ = static_cast<std::size_t>(std::clamp<std::int64_t>(target, 0, last));
  // A shift drops any fine offset: the power becomes the gear's own table entry.
  current_watts_ = raise_then_lower(gear_watts_[current_gear_], min_watts_, max_watts_);
  GearboxState state = snapshot();
  LOG_INFO(kLogTarget, "Gear jump → {}/{} {} ({}W)", state.gear_display, state.total_gears, state.zone_name,
           state.current_watts);
  return state;
}

// The accumulator is cleared, so a fraction left by an earlier ramp does not carry in. A call
// while a ramp runs only changes direction and drops the gathered fraction.
void Gearbox::start_ramp(std::int32_t direction) {
  is_ramping_ = true;
  ramp_direction_ = direction;
  ramp_accumulator_ = 0.0;
  LOG_DEBUG(kLogTarget, "Ramp start (dir={:+})", direction);
}

// At 10 W/s, direction 1, each 0.05 s tick adds 0.5. The first tick returns nothing; the second
// gathers 1.0, raises the power by 1 W and keeps 0.0.
std::optional<GearboxState> Gearbox::ramp_tick(double dt_seconds) {
  if (!is_ramping_) return std::nullopt;
  ramp_accumulator_ +=
      static_cast<double>(ramp_direction_) * (dt_seconds * static_cast<double>(ramp_rate_watts_per_sec_));
  const std::int32_t whole = whole_watts(ramp_accumulator_);
  if (whole == 0) return std::nullopt;
  // Only the whole part is taken out, so the fraction carries to the next tick. Negative values
  // truncate toward zero: -1.7 takes -1 and keeps -0.7. The accumulator drains even when the power
  // sits at a limit, so no backlog builds.
  ramp_accumulator_ -= whole;
  current_watts_ = raise_then_lower(std::int64_t{current_watts_} + whole, min_watts_, max_watts_);
  return snapshot();
}

// Only a running ramp moves the gear; otherwise the call just returns a snapshot.
GearboxState Gearbox::ramp_stop() {
  if (is_ramping_) {
    is_ramping_ = false;
    ramp_direction_ = 0;
    ramp_accumulator_ = 0.0;
    current_gear_ = nearest_gear(gear_watts_, current_watts_);
    LOG_DEBUG(kLogTarget, "Ramp stop at {}W", current_watts_);
  }
  return snapshot();
}

// The ratio falls back to 0.0 when the current gear has no ratio, as with an empty ratio list
// whose table holds a single entry.
GearboxState Gearbox::snapshot() const {
  const PowerZone zone = zone_of(zones_, current_watts_, ftp_);
  return GearboxState{
      .current_gear = current_gear_,
      .gear_display = current_gear_ + 1,
      .total_gears = gear_watts_.size(),
      .current_watts = current_watts_,
      .zone_name = std::string(zone.name),
      .zone_index = zone.index,
      .is_ramping = is_ramping_,
      .gear_ratio = current_gear_ < gear_ratios_.size() ? gear_ratios_[current_gear_] : 0.0,
      .ftp = ftp_,
  };
}

}  // namespace tandrel::state
