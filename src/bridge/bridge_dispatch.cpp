#include "bridge/bridge_dispatch.hpp"

#include <array>

namespace tandrel::bridge {

namespace {

struct GearEntry {
  std::string_view id;
  GearboxMove standalone;
  state::DirconCommand bridge_mode;
  state::DirconCommand single_chainring;
};

using state::ShiftFront;
using state::ShiftRear;

// Right shifter: rear -1 is an easier gear in bridge mode, yet a power step up in standalone mode.
const std::array<GearEntry, 8> kGearTable{{
    {"gear_up", {true, +1}, ShiftFront{+1}, ShiftFront{+1}},
    {"gear_down", {true, -1}, ShiftFront{-1}, ShiftFront{-1}},
    {"fine_up", {false, +1}, ShiftRear{+1}, ShiftRear{+1}},
    {"fine_down", {false, -1}, ShiftRear{-1}, ShiftRear{-1}},
    {"left_shift_1", {false, +1}, ShiftFront{+1}, ShiftRear{-1}},
    {"left_shift_2", {false, -1}, ShiftFront{-1}, ShiftRear{+1}},
    {"right_shift_1", {false, +1}, ShiftRear{-1}, ShiftRear{-1}},
    {"right_shift_2", {false, -1}, ShiftRear{+1}, ShiftRear{+1}},
}};

const GearEntry* find_gear(std::string_view id) {
  for (const auto& entry : kGearTable) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace

RoutedAction route_action(std::string_view id) {
  if (find_gear(id)) return {ActionPath::Gear, {}};
  if (id == "release") return {ActionPath::Release, {}};
  if (id.starts_with("key:")) return {ActionPath::Key, id.substr(4)};
  if (id.starts_with("mw:")) return {ActionPath::MyWhoosh, id.substr(3)};
  if (id == "_resync") return {ActionPath::Resync, {}};
  return {ActionPath::Unknown, {}};
}

GearboxMove gearbox_move(std::string_view gear_id) {
  const auto* entry = find_gear(gear_id);
  return entry ? entry->standalone : GearboxMove{false, 0};
}

state::DirconCommand dircon_shift(std::string_view gear_id, std::size_t chainrings) {
  const auto* entry = find_gear(gear_id);
  if (!entry) return ShiftRear{0};
  return chainrings >= 2 ? entry->bridge_mode : entry->single_chainring;
}

std::int32_t ramp_direction(std::string_view gear_id) { return gearbox_move(gear_id).direction; }

}  // namespace tandrel::bridge
