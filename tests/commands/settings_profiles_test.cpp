// The profile commands: listing, switching, creating and deleting profiles, each change written
// to config.json.
#include <gtest/gtest.h>

#include "commands/settings_profiles.hpp"
#include "commands/support/device_rig.hpp"

namespace tandrel::commands {
namespace {

using Json = nlohmann::ordered_json;

struct ProfileCommandTest : ::testing::Test, testing::DeviceRig {
  // Path of the file that profile commands write.
  std::filesystem::path file() const { return config_dir / "config.json"; }
  Json profiles() { return driven.run(get_profiles(state)).value(); }
  CommandResult create(const std::string& name) { return driven.run(create_profile(name, state)); }
  CommandResult remove(const std::string& name) { return driven.run(delete_profile(name, state)); }
  // set_active_profile takes the app handle because a switch emits a gearbox update.
  CommandResult activate(const std::string& name) { return driven.run(set_active_profile(name, app, state)); }
  config::AppConfig on_disk() { return config::load_config_from(file()); }
  // Copies the whole config while holding the state lock.
  config::AppConfig in_memory() {
    return with_state([](state::AppState& s) { return s.config; });
  }
};

TEST_F(ProfileCommandTest, ProfilesInfoHoldsProfilesActiveNameRegistryAndCatalogue) {
  const Json info = profiles();
  std::vector<std::string> keys;
  for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  // ordered_json iterates in insertion order, so this checks the key order of the reply, not just
  // which keys are present.
  EXPECT_EQ(keys, (std::vector<std::string>{"profiles", "active_profile", "button_registry", "available_actions"}));
  EXPECT_EQ(info["profiles"].size(), 4u);
  EXPECT_EQ(info["active_profile"], "Default");
  EXPECT_EQ(info["button_registry"].size(), 20u);
  EXPECT_EQ(info["available_actions"].size(), 88u);
  EXPECT_TRUE(app.events.empty());
}

TEST_F(ProfileCommandTest, CreateTrimsCopiesTheActiveMappingAndMakesItActive) {
  struct Case {
    std::string name;
    CommandResult expected;
  };
  const Case cases[] = {
      {"  \t\n ", std::unexpected(std::string("Name cannot be empty"))},
      // Sound behaviour: Unicode white space is trimmed too (no-break space, ideographic space).
      {"\u00a0\u3000", std::unexpected(std::string("Name cannot be empty"))},
      {"  Climb\u2003", Json(nullptr)},
      {"Climb", std::unexpected(std::string("'Climb' already exists"))},
      {" Zwift ", std::unexpected(std::string("'Zwift' already exists"))},
      {"zwift", Json(nullptr)},
  };
  for (const auto& c : cases) EXPECT_EQ(create(c.name), c.expected) << c.name;
  const auto config = in_memory();
  EXPECT_EQ(config.active_profile, "zwift");
  EXPECT_EQ(config.profiles.at("Climb"), config.profiles.at("Default"));
  EXPECT_EQ(config.profiles.at("zwift"), config.profiles.at("Default")) << "copied from Climb, itself Default's copy";
  // Every accepted creation was written, so the file matches memory.
  EXPECT_EQ(on_disk(), config);
  EXPECT_TRUE(app.events.empty());
  EXPECT_EQ(profiles()["active_profile"], "zwift");
}

// After First is created, editing its mapping must not change Default, which shows the mapping was
// copied. With active_profile pointing at a name that is not present, a new profile gets an empty
// mapping.
TEST_F(ProfileCommandTest, CreateCopiesTheMappingOfThatMomentOrNothingWithoutAnActiveProfile) {
  ASSERT_TRUE(create("First").has_value());
  with_state([](state::AppState& s) {
    s.config.profiles["First"]["80000000"] = "key:SPACE";
    return 0;
  });
  EXPECT_NE(in_memory().profiles.at("Default").at("80000000"), "key:SPACE");
  with_state([](state::AppState& s) {
    s.config.active_profile = "Gone";
    return 0;
  });
  ASSERT_TRUE(create("Empty").has_value());
  EXPECT_TRUE(in_memory().profiles.at("Empty").empty());
}

// Presets cannot be deleted, and refusals write nothing. Deleting the active user profile moves
// the active name back to Default.
TEST_F(ProfileCommandTest, DeleteRefusesPresetsRemovesOthersAndFallsBackToDefault) {
  for (const char* name : {"Default", "Zwift", "Rouvy", "MyWhoosh"}) {
    EXPECT_EQ(remove(name), CommandResult(std::unexpected(fmt::format("Cannot delete preset profile '{}'", name))));
  }
  // No command succeeded yet, so no file was ever written.
  EXPECT_FALSE(std::filesystem::exists(file()));
  // Accepted because lowercase default is not the preset's name.
  ASSERT_TRUE(create("default").has_value());
  EXPECT_FALSE(create("Zwift ").has_value()) << "trimmed, the preset exists";
  EXPECT_EQ(in_memory().active_profile, "default");
  EXPECT_EQ(remove("default"), CommandResult(Json(nullptr)));
  EXPECT_EQ(in_memory().active_profile, "Default");
  EXPECT_FALSE(in_memory().profiles.contains("default"));
  // A name nobody has removes nothing and still rewrites the file.
  std::filesystem::remove(file());
  // The file was removed first, so finding it equal to memory proves this delete rewrote it.
  EXPECT_EQ(remove("Nobody"), CommandResult(Json(nullptr)));
  EXPECT_EQ(on_disk(), in_memory());
}

// Switching needs an exact match, with no trimming or case folding. Failures emit nothing.
TEST_F(ProfileCommandTest, SetActiveSwitchesExactNamesAndShowsTheUnchangedGearbox) {
  EXPECT_EQ(activate(" Zwift"), CommandResult(std::unexpected(std::string("Profile ' Zwift' not found"))));
  EXPECT_EQ(activate("zwift"), CommandResult(std::unexpected(std::string("Profile 'zwift' not found"))));
  EXPECT_TRUE(app.events.empty());
  // The snapshot is taken before the switch. The single event's payload must equal it, so a switch
  // leaves the gearbox unchanged.
  const auto before = with_state([](state::AppState& s) { return s.gearbox.snapshot(); });
  EXPECT_EQ(activate("Zwift"), CommandResult(Json(nullptr)));
  EXPECT_EQ(in_memory().active_profile, "Zwift");
  EXPECT_EQ(on_disk().active_profile, "Zwift");
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "gearbox-update");
  EXPECT_EQ(app.events[0].second.dump(), Json(before).dump());
}

}  // namespace
}  // namespace tandrel::commands
