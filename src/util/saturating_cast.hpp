#pragma once
#include <cmath>
#include <limits>
#include <type_traits>

namespace tandrel::util {

// Float to integer as the trainer fields need it: truncation toward zero, saturating at the
// target's range, not-a-number giving 0.
template <class Int, class Float = float>
constexpr Int saturating_cast(Float value) {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  if (std::isnan(value)) return 0;
  constexpr auto lo = std::numeric_limits<Int>::min();
  constexpr auto hi = std::numeric_limits<Int>::max();
  if (value <= static_cast<Float>(lo)) return lo;
  // The floating form of a large maximum may round up to the next power of two, so ">=" also
  // catches the values between the maximum and that power.
  if (value >= static_cast<Float>(hi)) return hi;
  return static_cast<Int>(value);
}

}  // namespace tandrel::util
