/*
 * Spreads gear ratios linearly over a watt range and finds the gear whose wattage is nearest a
 * given value.
 */
#include "state/gear_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "util/saturating_cast.hpp"

namespace tandrel::state {

namespace {

std::uint16_t to_watts(double x) { return util::saturating_round<std::uint16_t>(x); }

}  // namespace

// Raises to low, then lowers to high; if low exceeds high, high wins: value 5, low 10, high 8
// gives 8.
std::uint16_t raise_then_lower(std::int64_t value, std::uint16_t low, std::uint16_t high) {
  value = std::max<std::int64_t>(value, low);
  value = std::min<std::int64_t>(value, high);
  return static_cast<std::uint16_t>(value);
}

std::vector<std::uint16_t> watt_table(std::span<const double> ratios, std::uint16_t min_watts,
                                      std::uint16_t max_watts) {
  // No ratios yields a single gear at min_watts.
  if (ratios.empty()) return {min_watts};
  const double first = ratios.front();
  const double last = ratios.back();
  // Ratios that do not rise from first to last use a range of 1 instead, which avoids a division
  // by zero when they are equal.
  const double range = first < last ? last - first : 1.0;
  const double span = static_cast<double>(max_watts) - static_cast<double>(min_watts);
  std::vector<std::uint16_t> table;
  table.reserve(ratios.size());
  for (const double ratio : ratios) {
    const double t = (ratio - first) / range;
    // Example: ratios 1, 2, 3 with 100 to 300 W give t = 0, 0.5, 1 and watts 100, 200, 300.
    const double x = span * t + static_cast<double>(min_watts);
    // The clamp catches middle ratios outside first to last, and any value the fallback range
    // pushes past the bounds.
    table.push_back(raise_then_lower(to_watts(x), min_watts, max_watts));
  }
  return table;
}

// Ties go to the lower index because only a strictly smaller distance wins: table {100, 200},
// watts 150 gives 0. An empty table also gives 0.
std::size_t nearest_gear(std::span<const std::uint16_t> table, std::uint16_t watts) {
  std::size_t best = 0;
  int best_distance = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const int distance = std::abs(static_cast<int>(table[i]) - static_cast<int>(watts));
    if (i == 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace tandrel::state
