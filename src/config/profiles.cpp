/*
 * Builds the four built-in button profiles from one table whose rows give a button code and the
 * action each profile binds to it. profile_from selects one action column through a pointer to
 * member and maps every row's code to that column's text, and build_builtin_profiles does this
 * once per preset name. A new profile needs a new column in Binding and a new call below; a new
 * input needs a new row.
 */
#include "config/profiles.hpp"

#include <utility>

namespace tandrel::config {
namespace {

// One table row. The columns are static strings, so the table can be constexpr and a pointer to
// member can pick out a column.
struct Binding {
  const char* code;
  const char* default_action;
  const char* zwift_action;
  const char* mywhoosh_action;
  const char* rouvy_action;
};

// Every input of the registry is bound, idle ones to `none`, so the controller task never meets
// an unmapped input with a built-in profile.
constexpr Binding kBindings[] = {
    {"00000200", "none", "key:up", "mw:shift_up", "none"},
    {"00000800", "none", "key:down", "mw:shift_down", "none"},
    {"00000100", "none", "key:left", "mw:steer_left", "none"},
    {"00000400", "none", "key:right", "mw:steer_right", "none"},
    {"00002000", "none", "key:1", "none", "none"},
    {"00001000", "none", "key:F2", "none", "none"},
    {"00000002", "left_shift_1", "left_shift_1", "left_shift_1", "left_shift_1"},
    {"00000001", "left_shift_2", "left_shift_2", "left_shift_2", "left_shift_2"},
    {"00008000", "gear_down", "gear_down", "gear_down", "gear_down"},
    {"00004000", "none", "none", "none", "none"},
    {"02000000", "none", "key:F3", "mw:emote:1", "none"},
    {"01000000", "none", "key:space", "mw:uturn", "key:B"},
    {"08000000", "none", "key:escape", "mw:camera:1", "key:P"},
    {"04000000", "none", "key:G", "mw:emote:6", "none"},
    {"20000000", "none", "key:tab", "mw:camera:5", "none"},
    {"10000000", "none", "key:F10", "mw:camera:3", "key:F"},
    {"00020000", "right_shift_1", "right_shift_1", "right_shift_1", "right_shift_1"},
    {"00010000", "right_shift_2", "right_shift_2", "right_shift_2", "right_shift_2"},
    {"80000000", "gear_up", "gear_up", "gear_up", "gear_up"},
    {"40000000", "none", "none", "none", "none"},
};

// emplace keeps the first value for a code it has already seen, so a code repeated in the table
// would keep its first row's action; the twenty codes in kBindings are all distinct.
Profile profile_from(const char* Binding::*action) {
  Profile profile;
  for (const auto& binding : kBindings) profile.emplace(binding.code, binding.*action);
  return profile;
}

}  // namespace

// Each name is inserted into a fresh set, so every emplace succeeds, and the names match
// kPresetProfileNames.
ProfileSet build_builtin_profiles() {
  ProfileSet profiles;
  profiles.emplace("Default", profile_from(&Binding::default_action));
  profiles.emplace("Zwift", profile_from(&Binding::zwift_action));
  profiles.emplace("MyWhoosh", profile_from(&Binding::mywhoosh_action));
  profiles.emplace("Rouvy", profile_from(&Binding::rouvy_action));
  return profiles;
}

}  // namespace tandrel::config
