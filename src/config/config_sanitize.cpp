#include <algorithm>
#include <string_view>

#include <fmt/ranges.h>

#include "config/config_model.hpp"
#include "log/log.hpp"

namespace tandrel::config {
namespace {

template <class T>
void clamp_member(T& value, T low, T high) {
  if (value < low) value = low;
  if (value > high) value = high;
}

// Each zone must end above the one before; the first zone is the anchor and is never moved.
// A bound that is not a number compares false both ways, so it (and the zone after it) stays.
void repair_zone_cascade(std::vector<ZoneConfig>& zones) {
  for (std::size_t i = 1; i < zones.size(); ++i) {
    const double previous = zones[i - 1].max_pct;
    if (zones[i].max_pct <= previous) zones[i].max_pct = previous + 0.05;
  }
}

// Virtual shifting needs at least one chainring and one cog: an empty list (a hand-edited file, a
// window's save) takes the default back, and the log says so.
void restore_empty_drivetrain_list(std::vector<std::uint8_t>& list, const std::vector<std::uint8_t>& fallback,
                                   std::string_view key) {
  if (!list.empty()) return;
  list = fallback;
  LOG_WARN("tandrel_app_lib::bridge::config", "{} is empty, using the default {}", key, fmt::join(fallback, ", "));
}

}  // namespace

void AppConfig::sanitize() {
  clamp_member<std::uint16_t>(ftp, 50, 2000);
  min_watts = std::min<std::uint16_t>(min_watts, 2000);
  clamp_member<std::uint16_t>(max_watts, 100, 3000);
  // max_watts is at least 100 here, so the gearbox always keeps a range of 50 W above 50 W.
  if (min_watts >= max_watts) min_watts = static_cast<std::uint16_t>(max_watts - 50);
  clamp_member<std::uint16_t>(fine_step, 1, 50);
  clamp_member<std::uint16_t>(fine_step_max, 5, 100);
  fine_step_max = std::max(fine_step_max, fine_step);
  clamp_member<std::uint64_t>(fine_acceleration_window_ms, 100, 2000);
  clamp_member<std::uint16_t>(ramp_rate_watts_per_sec, 1, 100);
  clamp_member<std::uint8_t>(overlay_opacity, 20, 100);
  clamp_member(rider_weight_kg, 30.0F, 200.0F);
  repair_zone_cascade(zones);
  if (drivetrain_chainrings.empty() || drivetrain_cassette.empty()) {
    const AppConfig defaults;
    restore_empty_drivetrain_list(drivetrain_chainrings, defaults.drivetrain_chainrings, "drivetrain_chainrings");
    restore_empty_drivetrain_list(drivetrain_cassette, defaults.drivetrain_cassette, "drivetrain_cassette");
  }
}

}  // namespace tandrel::config
