#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tandrel::state {

// A snapshot of the gearbox: what the gearbox commands return and "gearbox-update" carries.
struct GearboxState {
  std::size_t current_gear = 0;  // 0-based
  std::size_t gear_display = 1;  // current_gear + 1
  std::size_t total_gears = 1;
  std::uint16_t current_watts = 0;
  std::string zone_name;
  std::size_t zone_index = 0;
  bool is_ramping = false;
  double gear_ratio = 0.0;  // 0.0 when the gear has no ratio
  std::uint16_t ftp = 0;

  bool operator==(const GearboxState&) const = default;
};

// Keys in member order; `gear_ratio` in its shortest form with a fraction, null when not finite.
void to_json(nlohmann::ordered_json& out, const GearboxState& state);

}  // namespace tandrel::state
