#pragma once
// What a controller input, or the program itself, asks of the bridge: an action id decoded once,
// when the controller takes its profile or a task sends the action, and carried typed from there.
// Its text is the one config.json and the log lines show.
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tandrel::ble {

// The internal ids: never bound to an input and never offered for one.
inline constexpr std::string_view kReleaseId = "release";  // every input let go
inline constexpr std::string_view kResyncId = "_resync";   // apply the gearbox state to the trainer again

enum class ActionKind : std::uint8_t {
  Gear,      // one of the eight gear and fine ids
  Release,   // `release`
  Key,       // "key:" followed by a key name
  MyWhoosh,  // "mw:" followed by a MyWhoosh action
  Resync,    // "_resync"
  None,      // `none`: the input does nothing
  Unknown,   // any other text
};

enum class GearAction : std::uint8_t {
  GearUp,
  GearDown,
  FineUp,
  FineDown,
  LeftShift1,
  LeftShift2,
  RightShift1,
  RightShift2,
};

struct Action {
  ActionKind kind = ActionKind::Unknown;
  GearAction gear = GearAction::GearUp;  // for Gear
  // The key name (Key), the MyWhoosh action (MyWhoosh) or the whole text (Unknown); else empty.
  std::string argument{};

  bool operator==(const Action&) const = default;
};

// Exact, case-sensitive matching of the whole text.
Action decode_action(std::string_view id);

// The id text, as it was decoded.
std::string to_string(const Action& action);

}  // namespace tandrel::ble

template <>
struct fmt::formatter<tandrel::ble::Action> : fmt::formatter<std::string_view> {
  auto format(const tandrel::ble::Action& action, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(tandrel::ble::to_string(action), ctx);
  }
};
