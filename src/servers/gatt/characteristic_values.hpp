#pragma once
// The values of the three notify characteristics, little-endian.
#include <array>
#include <cstdint>

namespace tandrel::servers {

// Cumulative crank and wheel counters shared by every client of one server run.
struct RevolutionCounters {
  double crank_acc = 0.0;
  double wheel_acc = 0.0;
  std::uint32_t crank_revs = 0;
  std::uint32_t wheel_revs = 0;
  std::uint16_t crank_event_time = 0;  // 1/1024 s
  std::uint16_t wheel_event_time = 0;  // 1/2048 s
  bool operator==(const RevolutionCounters&) const = default;
};

// Advances the counters by one second at the given cadence and speed.
void advance_counters(RevolutionCounters& counters, std::uint16_t cadence_rpm, float speed_kmh);

std::array<std::uint8_t, 11> encode_indoor_bike_data(std::uint16_t power_watts, std::uint16_t cadence_rpm,
                                                     float speed_kmh);
std::array<std::uint8_t, 14> encode_cycling_power_measurement(std::uint16_t power_watts,
                                                              const RevolutionCounters& counters);
std::array<std::uint8_t, 5> encode_csc_measurement(const RevolutionCounters& counters);

}  // namespace tandrel::servers
