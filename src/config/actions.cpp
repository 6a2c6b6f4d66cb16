/*
 * Builds the action catalogue from a fixed list followed by generated ranges, and turns it into a
 * JSON array that keeps catalogue order.
 */
#include "config/actions.hpp"

#include <fmt/format.h>

namespace tandrel::config {

std::vector<std::string> build_available_actions() {
  std::vector<std::string> actions = {
      "left_shift_1", "left_shift_2", "right_shift_1", "right_shift_2", "fine_up",     "fine_down",
      "gear_up",      "gear_down",    "key:up",        "key:down",      "key:left",    "key:right",
      "key:space",    "key:enter",    "key:escape",    "key:tab",       "key:page_up", "key:page_down",
  };
  // Gives "key:F1" through "key:F12".
  for (int n = 1; n <= 12; ++n) actions.push_back(fmt::format("key:F{}", n));
  // Gives "key:A" through "key:Z". It steps through characters and relies on the upper-case
  // letters being contiguous, as they are in ASCII.
  for (char letter = 'A'; letter <= 'Z'; ++letter) actions.push_back(fmt::format("key:{}", letter));
  for (char digit = '0'; digit <= '9'; ++digit) actions.push_back(fmt::format("key:{}", digit));
  for (const char* move : {"mw:shift_up", "mw:shift_down", "mw:uturn", "mw:steer_left", "mw:steer_right"}) {
    actions.emplace_back(move);
  }
  // The camera ids run from 1 to 10 and the emotes below from 1 to 6, so the generated entries
  // come to 12 + 26 + 10 + 10 + 6.
  for (int n = 1; n <= 10; ++n) actions.push_back(fmt::format("mw:camera:{}", n));
  for (int n = 1; n <= 6; ++n) actions.push_back(fmt::format("mw:emote:{}", n));
  // `none` is always last, after all generated ids.
  actions.emplace_back("none");
  return actions;
}

nlohmann::ordered_json available_actions_json(const std::vector<std::string>& actions) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  // Copied in vector order, so the array keeps the catalogue order.
  for (const auto& action : actions) array.push_back(action);
  return array;
}

}  // namespace tandrel::config
