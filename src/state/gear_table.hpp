#pragma once
// The gearbox's table of target powers, one per gear, and the search for the gear nearest a power.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tandrel::state {

// One target power per ratio, spaced in proportion to the ratios' offsets from the first one
// between `min_watts` (first gear) and `max_watts` (last gear when the list ascends). A list whose
// first ratio is not below its last counts the offsets directly. Never empty: no ratios give
// the single entry `min_watts`. Every entry lies in [min_watts, max_watts].
std::vector<std::uint16_t> watt_table(std::span<const double> ratios, std::uint16_t min_watts, std::uint16_t max_watts);

// Index of the entry nearest `watts`; the lowest index on a tie. 0 for an empty table.
std::size_t nearest_gear(std::span<const std::uint16_t> table, std::uint16_t watts);

// `value` raised to `low`, then lowered to `high`: with low above high, high wins (no precondition,
// unlike std::clamp).
std::uint16_t raise_then_lower(std::int64_t value, std::uint16_t low, std::uint16_t high);

}  // namespace tandrel::state
