/*
 * Maps each GearAction through one constant table, indexed by the enum's numeric value, either to
 * a gearbox move for standalone mode or to a DirCon command whose column depends on the chainring
 * count. A compile-time check rejects a table whose rows are out of enum order.
 */
#include "bridge/bridge_dispatch.hpp"

#include <array>

namespace tandrel::bridge {

namespace {

using ble::GearAction;
using state::ShiftFront;
using state::ShiftRear;

// One row per action, holding its standalone move and its DirCon command for each drivetrain
// layout.
struct GearEntry {
  GearAction action;
  GearboxMove standalone;
  state::DirconCommand bridge_mode;
  state::DirconCommand single_chainring;
};

// In the order of GearAction. Right shifter: rear -1 is an easier gear in bridge mode, yet a power
// step up in standalone mode.
constexpr std::array<GearEntry, 8> kGearTable{{
    {GearAction::GearUp, {true, +1}, ShiftFront{+1}, ShiftFront{+1}},
    {GearAction::GearDown, {true, -1}, ShiftFront{-1}, ShiftFront{-1}},
    {GearAction::FineUp, {false, +1}, ShiftRear{+1}, ShiftRear{+1}},
    {GearAction::FineDown, {false, -1}, ShiftRear{-1}, ShiftRear{-1}},
    {GearAction::LeftShift1, {false, +1}, ShiftFront{+1}, ShiftRear{-1}},
    {GearAction::LeftShift2, {false, -1}, ShiftFront{-1}, ShiftRear{+1}},
    {GearAction::RightShift1, {false, +1}, ShiftRear{-1}, ShiftRear{-1}},
    {GearAction::RightShift2, {false, -1}, ShiftRear{+1}, ShiftRear{+1}},
}};

constexpr bool in_enum_order() {
  for (std::size_t i = 0; i < kGearTable.size(); ++i) {
    if (static_cast<std::size_t>(kGearTable[i].action) != i) return false;
  }
  return true;
}
static_assert(in_enum_order(), "the gear table is indexed by GearAction");

// at() throws std::out_of_range for a value beyond the eight rows instead of reading past the
// table.
const GearEntry& entry_of(GearAction action) { return kGearTable.at(static_cast<std::size_t>(action)); }

}  // namespace

GearboxMove gearbox_move(GearAction action) { return entry_of(action).standalone; }

state::DirconCommand dircon_shift(GearAction action, std::size_t chainrings) {
  const auto& entry = entry_of(action);
  // Two or more chainrings use the bridge-mode column, and zero or one use the single_chainring
  // column, so LeftShift1 becomes ShiftRear{-1} instead of ShiftFront{+1}.
  return chainrings >= 2 ? entry.bridge_mode : entry.single_chainring;
}

// The ramp follows the standalone direction, so RightShift1 ramps +1 even though it shifts the
// rear by -1 in bridge mode.
std::int32_t ramp_direction(GearAction action) { return gearbox_move(action).direction; }

}  // namespace tandrel::bridge
