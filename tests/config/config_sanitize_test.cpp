/*
 * Checks AppConfig::sanitize, which repairs a record in place. Numeric members are clamped into
 * fixed ranges, and paired members are also clamped against each other. Empty drivetrain lists are
 * replaced by defaults, with a warning logged, and zone bounds are made to climb from the first
 * zone. Texts, gears, profiles and the active profile name are left as given, and NaN values pass
 * through every comparison unchanged.
 */
#include <gtest/gtest.h>

#include <limits>

#include "bridge/support/config_printer.hpp"
#include "config/config_model.hpp"
#include "support/log_capture.hpp"

namespace tandrel::bridge {
namespace {

// A default record already meets every rule, so sanitize must change nothing. A default outside
// any clamp range would fail here.
TEST(ConfigSanitize, DefaultRecordIsLeftUnchanged) {
  config::AppConfig config;
  config.sanitize();
  EXPECT_EQ(config, config::AppConfig{});
}

// Each case changes a default record, sanitizes it and expects the default record with the
// listed members changed, so any clamp that touches a member it should not is caught too.
TEST(ConfigSanitize, ClampsBringEachMemberIntoItsRange) {
  struct Case {
    const char* what;
    void (*input)(config::AppConfig&);
    void (*expected)(config::AppConfig&);
  };
  // Together the cases give these ranges: ftp [50, 2000], fine_step [1, 50], window [100, 2000]
  // ms, ramp rate [1, 100], opacity [20, 100] and weight [30, 200]. An infinite weight lands on
  // 200.
  const Case cases[] = {
      {"ftp 0 rises to 50", [](config::AppConfig& c) { c.ftp = 0; }, [](config::AppConfig& c) { c.ftp = 50; }},
      {"ftp 5000 falls to 2000", [](config::AppConfig& c) { c.ftp = 5000; },
       [](config::AppConfig& c) { c.ftp = 2000; }},
      {"min above max after clamping",
       [](config::AppConfig& c) {
         // Max lands in [100, 3000] and min in [50, max - 50], with min measured against the
         // clamped max. Min 2500 with max 2000 gives 2000 - 50 = 1950.
         c.min_watts = 2500;
         c.max_watts = 2000;
       },
       [](config::AppConfig& c) {
         c.min_watts = 1950;
         c.max_watts = 2000;
       }},
      {"max below 100",
       [](config::AppConfig& c) {
         // Max 40 rises to 100, so min 100 must drop to 100 - 50 = 50 to keep the 50-watt gap.
         c.min_watts = 100;
         c.max_watts = 40;
       },
       [](config::AppConfig& c) {
         c.min_watts = 50;
         c.max_watts = 100;
       }},
      {"max above 3000",
       [](config::AppConfig& c) {
         c.min_watts = 2000;
         c.max_watts = 5000;
       },
       [](config::AppConfig& c) {
         c.min_watts = 2000;
         c.max_watts = 3000;
       }},
      {"min equal to max",
       [](config::AppConfig& c) {
         // Equal values are not enough, because the gap must be at least 50, so 600/600 becomes
         // 550/600.
         c.min_watts = 600;
         c.max_watts = 600;
       },
       [](config::AppConfig& c) {
         c.min_watts = 550;
         c.max_watts = 600;
       }},
      {"min 65535 with max 0",
       [](config::AppConfig& c) {
         // Max 0 becomes 100, and min 65535 ends at 50, the only value that meets both its floor
         // and max - 50.
         c.min_watts = 65535;
         c.max_watts = 0;
       },
       [](config::AppConfig& c) {
         c.min_watts = 50;
         c.max_watts = 100;
       }},
      {"fine step 0", [](config::AppConfig& c) { c.fine_step = 0; }, [](config::AppConfig& c) { c.fine_step = 1; }},
      {"fine step 80, max 3",
       [](config::AppConfig& c) {
         // fine_step is clamped first, to 50, and fine_step_max is then raised to at least that
         // clamped step, so 3 becomes 50.
         c.fine_step = 80;
         c.fine_step_max = 3;
       },
       [](config::AppConfig& c) {
         c.fine_step = 50;
         c.fine_step_max = 50;
       }},
      {"fine max below fine step",
       [](config::AppConfig& c) {
         c.fine_step = 20;
         c.fine_step_max = 10;
       },
       [](config::AppConfig& c) {
         c.fine_step = 20;
         c.fine_step_max = 20;
       }},
      {"fine max 500",
       [](config::AppConfig& c) {
         c.fine_step = 5;
         c.fine_step_max = 500;
       },
       [](config::AppConfig& c) {
         c.fine_step = 5;
         c.fine_step_max = 100;
       }},
      {"fine max 0 with fine step 1",
       [](config::AppConfig& c) {
         // With a step of 1 the floor for fine_step_max is 5, so its floor is the larger of 5 and
         // fine_step, and its ceiling is 100.
         c.fine_step = 1;
         c.fine_step_max = 0;
       },
       [](config::AppConfig& c) {
         c.fine_step = 1;
         c.fine_step_max = 5;
       }},
      {"window 0", [](config::AppConfig& c) { c.fine_acceleration_window_ms = 0; },
       [](config::AppConfig& c) { c.fine_acceleration_window_ms = 100; }},
      {"window u64 max",
       [](config::AppConfig& c) { c.fine_acceleration_window_ms = std::numeric_limits<std::uint64_t>::max(); },
       [](config::AppConfig& c) { c.fine_acceleration_window_ms = 2000; }},
      {"ramp rate 0", [](config::AppConfig& c) { c.ramp_rate_watts_per_sec = 0; },
       [](config::AppConfig& c) { c.ramp_rate_watts_per_sec = 1; }},
      {"ramp rate 101", [](config::AppConfig& c) { c.ramp_rate_watts_per_sec = 101; },
       [](config::AppConfig& c) { c.ramp_rate_watts_per_sec = 100; }},
      {"opacity 255", [](config::AppConfig& c) { c.overlay_opacity = 255; },
       [](config::AppConfig& c) { c.overlay_opacity = 100; }},
      {"opacity 0", [](config::AppConfig& c) { c.overlay_opacity = 0; },
       [](config::AppConfig& c) { c.overlay_opacity = 20; }},
      {"weight 10.5", [](config::AppConfig& c) { c.rider_weight_kg = 10.5F; },
       [](config::AppConfig& c) { c.rider_weight_kg = 30.0F; }},
      {"weight 250", [](config::AppConfig& c) { c.rider_weight_kg = 250.0F; },
       [](config::AppConfig& c) { c.rider_weight_kg = 200.0F; }},
      {"weight infinite", [](config::AppConfig& c) { c.rider_weight_kg = std::numeric_limits<float>::infinity(); },
       [](config::AppConfig& c) { c.rider_weight_kg = 200.0F; }},
      {"in-range values stay",
       [](config::AppConfig& c) {
         // Values that sit exactly on a bound, such as ftp 2000, min 50 and max 3000, count as
         // inside the range and stay.
         c.ftp = 2000;
         c.min_watts = 50;
         c.max_watts = 3000;
         c.fine_step = 30;
         c.rider_weight_kg = 80.1F;
       },
       [](config::AppConfig& c) {
         c.ftp = 2000;
         c.min_watts = 50;
         c.max_watts = 3000;
         c.fine_step = 30;
         c.rider_weight_kg = 80.1F;
       }},
      {"texts, gears and maps have no rule",
       [](config::AppConfig& c) {
         // sanitize checks no text against a known set and accepts an empty gear list. It does not
         // check active_profile against the profile names.
         c.gear_mode = "warp";
         c.trainer_protocol = "";
         c.gears.clear();
         c.profiles.clear();
         c.active_profile = "Missing";
         c.drivetrain_chainrings = {53};
         c.drivetrain_cassette = {11, 30};
       },
       [](config::AppConfig& c) {
         c.gear_mode = "warp";
         c.trainer_protocol = "";
         c.gears.clear();
         c.profiles.clear();
         c.active_profile = "Missing";
         c.drivetrain_chainrings = {53};
         c.drivetrain_cassette = {11, 30};
       }},
      // Sound behaviour: virtual shifting has nothing to shift on an empty drivetrain list.
      {"empty drivetrain lists take the defaults back",
       [](config::AppConfig& c) {
         // Replacing both empty lists brings the record back to the defaults, so the expected edit
         // is empty.
         c.drivetrain_chainrings.clear();
         c.drivetrain_cassette.clear();
       },
       [](config::AppConfig&) {}},
      {"only the empty drivetrain list is replaced",
       [](config::AppConfig& c) {
         // Each list is checked on its own: a non-empty chainring list is kept while the empty
         // cassette takes its default.
         c.drivetrain_chainrings = {53};
         c.drivetrain_cassette.clear();
       },
       [](config::AppConfig& c) { c.drivetrain_chainrings = {53}; }},
  };
  for (const auto& c : cases) {
    config::AppConfig config;
    c.input(config);
    config.sanitize();
    config::AppConfig expected;
    c.expected(expected);
    EXPECT_EQ(config, expected) << c.what;
  }
}

// Sound behaviour: the rider learns from the log why the drivetrain is not the one in the file.
TEST(ConfigSanitize, ReplacedDrivetrainListIsLogged) {
  // Messages are read at Warn level for the config target. The cassette {12} is not empty, so the
  // list must hold exactly the one chainring message.
  auto& capture = test::LogCapture::fresh();
  config::AppConfig config;
  config.drivetrain_chainrings.clear();
  config.drivetrain_cassette = {12};
  config.sanitize();
  EXPECT_EQ(capture.messages(log::Level::Warn, "tandrel_app_lib::bridge::config"),
            std::vector<std::string>{"drivetrain_chainrings is empty, using the default 34, 50"});
}

// Each bound after the first is compared with the previous zone's bound after that one has been
// repaired. In these cases a bound that is equal or lower becomes the previous bound plus 0.05. So
// 0.6, 0.6, 0.5 becomes 0.6, then 0.65, then 0.65 + 0.05, which in doubles is 0.7000000000000001.
TEST(ConfigSanitize, ZoneBoundsClimbFromTheFirstZone) {
  struct Case {
    const char* what;
    std::vector<double> bounds;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"flat then falling", {0.6, 0.6, 0.5}, {0.6, 0.65, 0.7000000000000001}},
      {"high first zone lifts the rest", {2.0, 0.9, 0.8}, {2.0, 2.05, 2.0999999999999996}},
      {"only the dip is repaired", {0.6, 0.5, 0.9}, {0.6, 0.65, 0.9}},
      {"negative first zone stays", {-1.0, 0.5}, {-1.0, 0.5}},
      {"negative first zone anchors the second", {-1.0, -2.0}, {-1.0, -0.95}},
      {"one zone", {-3.0}, {-3.0}},
      {"no zones", {}, {}},
  };
  for (const auto& c : cases) {
    config::AppConfig config;
    config.zones.clear();
    // Zones are named by index, so the name check below shows that no zone was reordered, dropped
    // or renamed.
    for (std::size_t i = 0; i < c.bounds.size(); ++i) config.zones.push_back({"Z" + std::to_string(i), c.bounds[i]});
    config.sanitize();
    ASSERT_EQ(config.zones.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(config.zones[i].max_pct, c.expected[i]) << c.what << " zone " << i;  // exact, not near
      EXPECT_EQ(config.zones[i].name, "Z" + std::to_string(i)) << c.what;
    }
  }
}

// Every clamp and zone comparison with NaN is false, so a NaN weight and a NaN zone bound stay
// NaN.
TEST(ConfigSanitize, NotANumberIsNeitherBelowNorAboveABound) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  config::AppConfig config;
  config.rider_weight_kg = std::numeric_limits<float>::quiet_NaN();
  config.zones = {{"A", 0.6}, {"B", nan}, {"C", 0.1}, {"D", 0.05}};
  config.sanitize();
  EXPECT_TRUE(std::isnan(config.rider_weight_kg));
  EXPECT_EQ(config.zones[0].max_pct, 0.6);
  EXPECT_TRUE(std::isnan(config.zones[1].max_pct));
  EXPECT_EQ(config.zones[2].max_pct, 0.1);  // compared with NaN: kept
  // 0.05 is below zone C's 0.1, so it becomes 0.1 + 0.05. The climb goes on from the bound just
  // before it, even after a NaN.
  EXPECT_EQ(config.zones[3].max_pct, 0.1 + 0.05);
}

}  // namespace
}  // namespace tandrel::bridge
