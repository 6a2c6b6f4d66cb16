/*
 * Checks the built-in profile set: four named profiles, each mapping every button code to an
 * action name. One shared table gives the expected action per code for each profile. The tests
 * compare each profile with that table, check its codes against the button registry and its
 * actions against the action catalogue, confirm that each build returns its own copy, and read the
 * JSON form by profile name and then by code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "config/actions.hpp"
#include "config/buttons.hpp"
#include "config/profiles.hpp"

namespace tandrel::bridge {
namespace {

// One row per button code, written as eight hex digits, with the action each profile binds to it;
// "none" leaves the input unbound.
struct Binding {
  const char* code;
  const char* default_action;
  const char* zwift;
  const char* mywhoosh;
  const char* rouvy;
};

// The shift and gear rows bind the same action in all four profiles; the other rows differ per
// profile.
const Binding kExpected[] = {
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

TEST(Profiles, FourBuiltInProfilesBindEveryInput) {
  const config::ProfileSet profiles = config::build_builtin_profiles();
  ASSERT_EQ(profiles.size(), 4U);
  struct Column {
    const char* name;
    // A pointer to one Binding member, so a single loop reads the matching column of every row.
    const char* Binding::*action;
    int idle;  // inputs bound to none
  };
  // Idle counts are tallies of "none" down each column: Default has 14, which is all rows but the
  // six shift and gear rows, Zwift has 2, MyWhoosh 4 and Rouvy 11.
  const Column columns[] = {{"Default", &Binding::default_action, 14},
                            {"Zwift", &Binding::zwift, 2},
                            {"MyWhoosh", &Binding::mywhoosh, 4},
                            {"Rouvy", &Binding::rouvy, 11}};
  for (const auto& column : columns) {
    ASSERT_TRUE(profiles.contains(column.name)) << column.name;
    const config::Profile& profile = profiles.at(column.name);
    EXPECT_EQ(profile.size(), std::size(kExpected)) << column.name;
    for (const auto& binding : kExpected) {
      EXPECT_EQ(profile.at(binding.code), binding.*column.action) << column.name << " " << binding.code;
    }
    const auto idle = std::count_if(profile.begin(), profile.end(), [](const auto& b) { return b.second == "none"; });
    EXPECT_EQ(idle, column.idle) << column.name;
  }
}

TEST(Profiles, BindingsCoverTheRegistryAndComeFromTheCatalogue) {
  const config::ButtonRegistry registry = config::build_button_registry();
  const auto actions = config::build_available_actions();
  const std::set<std::string> catalogue(actions.begin(), actions.end());
  for (const auto& [name, profile] : config::build_builtin_profiles()) {
    for (const auto& [code, info] : registry) EXPECT_TRUE(profile.contains(code)) << name << " " << code;
    // Each action must be a string in the catalogue, so a misspelt action fails here.
    for (const auto& [code, action] : profile) EXPECT_TRUE(catalogue.contains(action)) << name << " " << action;
  }
}

TEST(Profiles, EachBuildIsAnIndependentEqualSet) {
  config::ProfileSet first = config::build_builtin_profiles();
  const config::ProfileSet second = config::build_builtin_profiles();
  EXPECT_EQ(first, second);
  // Changing one built set must not reach later builds, so each call has to return its own copy.
  first.at("Default").at("80000000") = "none";
  EXPECT_EQ(config::build_builtin_profiles().at("Default").at("80000000"), "gear_up");
  // The preset names must keep this order.
  EXPECT_EQ((std::vector<std::string_view>(config::kPresetProfileNames.begin(), config::kPresetProfileNames.end())),
            (std::vector<std::string_view>{"Default", "Zwift", "MyWhoosh", "Rouvy"}));
}

TEST(Profiles, JsonFormIsFoundByName) {
  const auto profiles_json = config::profile_set_json(config::build_builtin_profiles());
  // Dumping and reparsing checks that the JSON survives as text, not only as an in-memory value.
  const auto reparsed = nlohmann::json::parse(profiles_json.dump());
  ASSERT_EQ(reparsed.size(), 4U);
  for (const auto& binding : kExpected) {
    EXPECT_EQ(reparsed.at("Rouvy").at(binding.code), binding.rouvy) << binding.code;
    EXPECT_EQ(reparsed.at("MyWhoosh").at(binding.code), binding.mywhoosh) << binding.code;
  }
}

}  // namespace
}  // namespace tandrel::bridge
