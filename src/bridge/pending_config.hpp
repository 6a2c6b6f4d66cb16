/*
 * Holds the gearbox settings with their defaults: FTP, the watt range, the fine-step size and its
 * ceiling, the acceleration window in milliseconds, the ramp rate, the named power zones, and the
 * gear list.
 */
#pragma once
// Stand-in for the configuration model until it lands; only the members the gearbox reads.
#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::bridge {

// A named zone whose upper bound is written as a fraction (0.6, 1.05), not as a percent.
struct ZoneConfig {
  std::string name;
  double max_pct = 0.0;
};

struct AppConfig {
  std::uint16_t ftp = 200;
  std::uint16_t min_watts = 100;
  std::uint16_t max_watts = 600;
  std::uint16_t fine_step = 5;
  std::uint16_t fine_step_max = 30;
  std::uint64_t fine_acceleration_window_ms = 400;
  std::uint16_t ramp_rate_watts_per_sec = 15;
  // Zones are listed in rising order of max_pct, and the last one has a bound of 9.99.
  std::vector<ZoneConfig> zones = {{"Recovery", 0.6},  {"Endurance", 0.75}, {"Tempo", 0.88},
                                   {"Sweet Spot", 0.95}, {"Threshold", 1.05}, {"VO2 Max", 1.2},
                                   {"Anaerobic", 9.99}};
  // 24 gears in rising order, from 0.75 to 5.49.
  std::vector<double> gears = {0.75, 0.87, 0.99, 1.11, 1.23, 1.38, 1.53, 1.68, 1.86, 2.04, 2.22, 2.4,
                               2.61, 2.82, 3.03, 3.24, 3.49, 3.74, 3.99, 4.24, 4.54, 4.84, 5.14, 5.49};
};

}  // namespace tandrel::bridge
