/*
 * Finds a power's zone by comparing watts ÷ ftp with each zone's upper bound, in list order.
 */
#include "state/power_zone.hpp"

namespace tandrel::state {

PowerZone zone_of(std::span<const config::ZoneConfig> zones, std::uint16_t watts, std::uint16_t ftp) {
  if (zones.empty()) return {};
  const double ratio = static_cast<double>(watts) / static_cast<double>(ftp);
  for (std::size_t i = 0; i < zones.size(); ++i) {
    // The first match wins. With ftp 200, 150 W gives 0.75, and bounds 0.55, 0.75, 0.9 pick index
    // 1.
    if (zones[i].max_pct >= ratio) return {i, zones[i].name};
  }
  return {zones.size() - 1, zones.back().name};
}

}  // namespace tandrel::state
