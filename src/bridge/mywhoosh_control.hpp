#pragma once
// MyWhoosh in-game controls: the JSON object that the MyWhoosh Link server sends for an "mw:" action.
#include <string_view>

#include <nlohmann/json.hpp>

namespace tandrel::bridge {

// The one-key control object of a MyWhoosh action (the text after "mw:"); an action outside the
// table gives an empty object. Never fails.
nlohmann::json mywhoosh_control(std::string_view action);

// What the bridge sends to centre the steering when a steering button is let go.
nlohmann::json steering_center_control();

}  // namespace tandrel::bridge
