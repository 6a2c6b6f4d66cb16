/*
 * Converts action ids to and from Action values. decode_action tries the gear names, the internal
 * ids, the two prefixes and `none`, and anything else becomes Unknown with the text kept whole.
 * to_string rebuilds the same text, so decoding and printing give back the original id.
 */
#include "ble/action.hpp"

#include <array>
#include <cstddef>

namespace tandrel::ble {

namespace {

constexpr std::string_view kKeyPrefix = "key:";
constexpr std::string_view kMyWhooshPrefix = "mw:";
constexpr std::string_view kNoneId = "none";

// In the order of GearAction.
constexpr std::array<std::string_view, 8> kGearIds{
    "gear_up", "gear_down", "fine_up", "fine_down", "left_shift_1", "left_shift_2", "right_shift_1", "right_shift_2",
};

Action with_argument(ActionKind kind, std::string_view argument) {
  return Action{.kind = kind, .argument = std::string(argument)};
}

}  // namespace

Action decode_action(std::string_view id) {
  // The index is the GearAction value: "fine_up" sits at index 2 and becomes FineUp.
  for (std::size_t i = 0; i < kGearIds.size(); ++i) {
    if (id == kGearIds[i]) return Action{.kind = ActionKind::Gear, .gear = static_cast<GearAction>(i)};
  }
  if (id == kReleaseId) return Action{.kind = ActionKind::Release};
  // "key:F5" gives Key with the argument "F5". "key:" on its own gives an empty argument.
  if (id.starts_with(kKeyPrefix)) return with_argument(ActionKind::Key, id.substr(kKeyPrefix.size()));
  if (id.starts_with(kMyWhooshPrefix)) return with_argument(ActionKind::MyWhoosh, id.substr(kMyWhooshPrefix.size()));
  if (id == kResyncId) return Action{.kind = ActionKind::Resync};
  if (id == kNoneId) return Action{.kind = ActionKind::None};
  // Unknown keeps the whole id, so to_string returns it unchanged.
  return with_argument(ActionKind::Unknown, id);
}

std::string to_string(const Action& action) {
  switch (action.kind) {
    // The enum value indexes kGearIds directly, which works because the array follows GearAction's
    // order.
    case ActionKind::Gear: return std::string(kGearIds[static_cast<std::size_t>(action.gear)]);
    case ActionKind::Release: return std::string(kReleaseId);
    case ActionKind::Key: return std::string(kKeyPrefix) + action.argument;
    case ActionKind::MyWhoosh: return std::string(kMyWhooshPrefix) + action.argument;
    case ActionKind::Resync: return std::string(kResyncId);
    case ActionKind::None: return std::string(kNoneId);
    case ActionKind::Unknown: break;
  }
  // Unknown, and any kind value outside the enumerators, falls through to the stored text.
  return action.argument;
}

}  // namespace tandrel::ble
