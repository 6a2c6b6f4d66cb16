#pragma once
// What a gear or fine action does: to the gearbox in standalone mode, or to the DirCon server's
// virtual gears in bridge mode.
#include <cstddef>
#include <cstdint>

#include "ble/action.hpp"
#include "state/dircon_command.hpp"

namespace tandrel::bridge {

struct GearboxMove {
  bool shift;  // a gear shift; otherwise a fine power step
  std::int32_t direction;
};
GearboxMove gearbox_move(ble::GearAction action);

// With fewer than two chainrings the left shifter works the rear index.
state::DirconCommand dircon_shift(ble::GearAction action, std::size_t chainrings);

// The direction of a long-press ramp.
std::int32_t ramp_direction(ble::GearAction action);

}  // namespace tandrel::bridge
