/*
 * Writes a gearbox snapshot as a JSON object whose keys keep the order in which they are set here.
 */
#include "state/gearbox_state.hpp"

#include <cmath>

namespace tandrel::state {

void to_json(nlohmann::ordered_json& out, const GearboxState& state) {
  out = nlohmann::ordered_json::object();
  out["current_gear"] = state.current_gear;
  out["gear_display"] = state.gear_display;
  out["total_gears"] = state.total_gears;
  out["current_watts"] = state.current_watts;
  out["zone_name"] = state.zone_name;
  out["zone_index"] = state.zone_index;
  out["is_ramping"] = state.is_ramping;
  // JSON has no infinity or not-a-number, so such a ratio becomes null. A finite ratio, including
  // the 0.0 of a gear without one, stays a number.
  if (std::isfinite(state.gear_ratio)) {
    out["gear_ratio"] = state.gear_ratio;
  } else {
    out["gear_ratio"] = nullptr;
  }
  out["ftp"] = state.ftp;
}

}  // namespace tandrel::state
