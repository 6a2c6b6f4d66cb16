#pragma once
// Floating-point to integer conversions that never overflow: a value beyond the target's range
// gives the nearest end of it, and not-a-number gives 0.
#include <cmath>
#include <concepts>
#include <limits>

namespace tandrel::util {

// Truncates toward zero.
template <std::integral Int, std::floating_point Float>
constexpr Int saturating_cast(Float value) {
  if (std::isnan(value)) return 0;
  constexpr auto lo = std::numeric_limits<Int>::min();
  constexpr auto hi = std::numeric_limits<Int>::max();
  if (value <= static_cast<Float>(lo)) return lo;
  // The floating form of a wide maximum rounds up to the next power of two, so ">=" also
  // catches the values between the maximum and that power.
  if (value >= static_cast<Float>(hi)) return hi;
  return static_cast<Int>(value);
}

// Rounds to the nearest integer, halves away from zero.
template <std::integral Int, std::floating_point Float>
Int saturating_round(Float value) {
  return saturating_cast<Int>(std::round(value));
}

}  // namespace tandrel::util
