/*
 * Builds the one-key JSON control object for a MyWhoosh action name. Fixed actions come from a
 * table and are searched linearly before the "camera:" and "emote:" prefixes are tried; anything
 * else gives an empty object and a debug log.
 */
#include "bridge/mywhoosh_control.hpp"

#include <array>
#include <string>
#include <utility>
#include <variant>

#include "log/log.hpp"

namespace tandrel::bridge {

namespace {

constexpr auto kTarget = "tandrel_app_lib::bridge";

// One table row: the action name after "mw:", the JSON key it sets, and the value it sends.
struct Fixed {
  std::string_view action;
  std::string_view key;
  // The ERG steps are numbers on the wire; every other value is a string, even "true" and "1".
  std::variant<std::string_view, int> value;
};

constexpr std::array<Fixed, 12> kFixed{{
    {"lap", "Action", "Lap"},
    {"stop", "Action", "Stop"},
    {"start", "Action", "Start"},
    {"pause", "Action", "Pause"},
    {"resume", "Action", "Resume"},
    {"uturn", "UTurn", "true"},
    {"erg_up", "ERGIncrease", 10},
    {"erg_down", "ERGDecrease", 10},
    {"shift_up", "GearShifting", "1"},
    {"shift_down", "GearShifting", "-1"},
    {"steer_left", "Steering", "-1"},
    {"steer_right", "Steering", "1"},
}};

nlohmann::json one_key(std::string_view key, nlohmann::json value) {
  nlohmann::json object = nlohmann::json::object();
  object[std::string(key)] = std::move(value);
  return object;
}

}  // namespace

nlohmann::json mywhoosh_control(std::string_view action) {
  for (const auto& fixed : kFixed) {
    if (fixed.action != action) continue;
    // The variant decides the JSON type: "true" and "1" go out as strings, while only the int rows
    // (the ERG steps of 10) go out as numbers.
    if (const auto* text = std::get_if<std::string_view>(&fixed.value)) return one_key(fixed.key, std::string(*text));
    return one_key(fixed.key, std::get<int>(fixed.value));
  }
  constexpr std::string_view kCamera = "camera:";
  constexpr std::string_view kEmote = "emote:";
  // The rest of the action is passed through unchecked, so "camera:" alone sends an empty
  // CameraAngle string.
  if (action.starts_with(kCamera)) return one_key("CameraAngle", std::string(action.substr(kCamera.size())));
  if (action.starts_with(kEmote)) return one_key("Emote", std::string(action.substr(kEmote.size())));
  LOG_DEBUG(kTarget, "Unknown mw: action '{}'", action);
  return nlohmann::json::object();
}

// "0" is a string, matching the "-1" and "1" of the steering rows.
nlohmann::json steering_center_control() { return one_key("Steering", "0"); }

}  // namespace tandrel::bridge
