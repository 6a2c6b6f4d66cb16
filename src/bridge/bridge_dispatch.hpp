#pragma once
// How the bridge reads an action id: which path it takes, and what a gear or fine action does
// to the gearbox in standalone mode or to the DirCon server's virtual gears in bridge mode.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "state/dircon_command.hpp"

namespace tandrel::bridge {

enum class ActionPath { Gear, Release, Key, MyWhoosh, Resync, Unknown };

struct RoutedAction {
  ActionPath path;
  // The key name after "key:" or the MyWhoosh action after "mw:"; empty otherwise.
  std::string_view argument;
};

// Exact, case-sensitive matching.
RoutedAction route_action(std::string_view id);

// For one of the eight gear and fine ids.
struct GearboxMove {
  bool shift;  // a gear shift; otherwise a fine power step
  std::int32_t direction;
};
GearboxMove gearbox_move(std::string_view gear_id);

// With fewer than two chainrings the left shifter works the rear index.
state::DirconCommand dircon_shift(std::string_view gear_id, std::size_t chainrings);

// The direction of a long-press ramp.
std::int32_t ramp_direction(std::string_view gear_id);

}  // namespace tandrel::bridge
