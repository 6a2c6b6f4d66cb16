/*
 * Checks how config::AppConfig is written as JSON and read back. to_pretty_json gives the file
 * layout with two spaces per nesting level, and to_ipc_json gives the same document with no
 * whitespace at all. from_json decodes either form back into an equal record. Top-level members
 * must appear in the single order held in kKeyOrder, which both the pretty-form line scan and the
 * compact-form ordered parse compare against. Number and text cases pin exact digits, null for
 * non-finite values and string escaping.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/support/config_printer.hpp"
#include "config/config_model.hpp"

namespace tandrel::bridge {
namespace {

using nlohmann::json;

// Top-level member names in the order both writers must emit them. The pretty test rebuilds this
// list from lines indented by exactly two spaces, and the compact test rebuilds it from an
// order-keeping parse.
const std::vector<std::string> kKeyOrder = {
    "ftp",
    "min_watts",
    "max_watts",
    "fine_step",
    "fine_step_max",
    "fine_acceleration_window_ms",
    "ramp_rate_watts_per_sec",
    "zones",
    "gears",
    "overlay_opacity",
    "drivetrain_chainrings",
    "drivetrain_cassette",
    "drivetrain_profiles",
    "active_drivetrain_profile",
    "active_profile",
    "profiles",
    "trainer_address",
    "trainer_name",
    "trainer_protocol",
    "gear_mode",
    "cycling_app",
    "app_mode",
    "zone_palette",
    "rider_weight_kg",
};

// getline returns a final line even when it has no trailing newline, and text that ends in a
// newline yields no empty last element.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Matches whole lines, so indentation and trailing commas are part of what each expected line
// checks.
bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// The pretty form opens with a lone brace and puts each member on its own line. It ends with a
// brace that is the last character of the text, with no newline after it.
TEST(ConfigJson, PrettyFormOfTheDefaultsHasTheFileLayout) {
  const std::string text = config::AppConfig{}.to_pretty_json().value();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '}') << "no newline after the final brace";
  const auto lines = lines_of(text);
  ASSERT_GE(lines.size(), 3U);
  EXPECT_EQ(lines.front(), "{");
  EXPECT_EQ(lines[1], "  \"ftp\": 200,");
  EXPECT_EQ(lines[lines.size() - 2], "  \"rider_weight_kg\": 75.0");
  EXPECT_EQ(lines.back(), "}");

  // Each entry must be a whole line somewhere in the text. A trailing comma marks an element
  // followed by another, and a missing one marks the last, so '    },' after Recovery and a
  // comma-free max_pct show how zone objects close. Unset optional texts print null and an empty
  // map stays on one line as {}.
  for (const char* wanted : {
           "  \"zones\": [",
           "    {",
           "      \"name\": \"Recovery\",",
           "      \"max_pct\": 0.6",
           "    },",
           "      \"name\": \"Anaerobic\",",
           "      \"max_pct\": 9.99",
           "  ],",
           "    2.4,",
           "    5.49",
           "  \"overlay_opacity\": 82,",
           "  \"drivetrain_chainrings\": [",
           "    34,",
           "    50",
           "  \"drivetrain_profiles\": {},",
           "  \"active_drivetrain_profile\": null,",
           "  \"active_profile\": \"Default\",",
           "  \"profiles\": {",
           "    \"Zwift\": {",
           "      \"00008000\": \"gear_down\",",
           "  \"trainer_address\": null,",
           "  \"trainer_name\": null,",
           "  \"trainer_protocol\": \"ftms\",",
       }) {
    EXPECT_TRUE(has_line(lines, wanted)) << wanted;
  }

  // The top-level members, each on a line indented by two spaces, come in the record's order.
  std::vector<std::string> keys;
  for (const auto& line : lines) {
    // Only top-level member lines start with exactly two spaces and a quote, since nested lines
    // carry four or more. For '  "ftp": 200,' the name starts at index 3 and the next quote is at
    // 6, giving substr(3, 3) = ftp.
    if (line.size() > 3 && line.starts_with("  \"")) keys.push_back(line.substr(3, line.find('"', 3) - 3));
  }
  EXPECT_EQ(keys, kKeyOrder);
}

// Pins the exact pretty text for a record with at most one element per list. Empty lists and maps
// print as [] and {} on the member's line, and a one-element list still spreads over three lines.
// A whole double such as 1.0 keeps its fraction, and a preset writes chainrings before cassette.
TEST(ConfigJson, PrettyFormOfASmallRecordMatchesLineForLine) {
  config::AppConfig config;
  config.zones = {{"Z", 0.5}};
  config.gears = {1.0};
  config.drivetrain_chainrings = {34};
  config.drivetrain_cassette = {};
  config.drivetrain_profiles = {{"road", {{34}, {}}}};
  config.profiles = {{"P", {{"00000001", "none"}}}, {"Q", {}}};
  config.trainer_address = "AA";
  const char* expected =
      "{\n"
      "  \"ftp\": 200,\n"
      "  \"min_watts\": 100,\n"
      "  \"max_watts\": 600,\n"
      "  \"fine_step\": 5,\n"
      "  \"fine_step_max\": 30,\n"
      "  \"fine_acceleration_window_ms\": 400,\n"
      "  \"ramp_rate_watts_per_sec\": 15,\n"
      "  \"zones\": [\n"
      "    {\n"
      "      \"name\": \"Z\",\n"
      "      \"max_pct\": 0.5\n"
      "    }\n"
      "  ],\n"
      "  \"gears\": [\n"
      "    1.0\n"
      "  ],\n"
      "  \"overlay_opacity\": 82,\n"
      "  \"drivetrain_chainrings\": [\n"
      "    34\n"
      "  ],\n"
      "  \"drivetrain_cassette\": [],\n"
      "  \"drivetrain_profiles\": {\n"
      "    \"road\": {\n"
      "      \"chainrings\": [\n"
      "        34\n"
      "      ],\n"
      "      \"cassette\": []\n"
      "    }\n"
      "  },\n"
      "  \"active_drivetrain_profile\": null,\n"
      "  \"active_profile\": \"Default\",\n"
      "  \"profiles\": {\n"
      "    \"P\": {\n"
      "      \"00000001\": \"none\"\n"
      "    },\n"
      "    \"Q\": {}\n"
      "  },\n"
      "  \"trainer_address\": \"AA\",\n"
      "  \"trainer_name\": null,\n"
      "  \"trainer_protocol\": \"ftms\",\n"
      "  \"gear_mode\": \"sim\",\n"
      "  \"cycling_app\": \"Zwift\",\n"
      "  \"app_mode\": \"standalone\",\n"
      "  \"zone_palette\": \"default\",\n"
      "  \"rider_weight_kg\": 75.0\n"
      "}";
  EXPECT_EQ(config.to_pretty_json().value(), expected);
}

// The IPC form holds the same members in the same order as the pretty form, with no spaces or
// newlines at all.
TEST(ConfigJson, CompactFormIsThePrettyFormWithoutWhitespace) {
  const config::AppConfig config;
  const std::string compact = config.to_ipc_json().value();
  EXPECT_TRUE(compact.starts_with(R"({"ftp":200,"min_watts":100,"max_watts":600,)")) << compact;
  EXPECT_NE(compact.find(R"("zones":[{"name":"Recovery","max_pct":0.6},)"), std::string::npos);
  EXPECT_NE(compact.find(R"("active_drivetrain_profile":null,"active_profile":"Default",)"), std::string::npos);
  EXPECT_TRUE(compact.ends_with(R"("zone_palette":"default","rider_weight_kg":75.0})"));
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  // Plain json objects compare regardless of key order, so this line checks only that both forms
  // hold the same values. The order check below needs ordered_json, which keeps keys in the order
  // they appear in the text.
  EXPECT_EQ(json::parse(compact), json::parse(config.to_pretty_json().value()));

  const auto reparsed = nlohmann::ordered_json::parse(compact);
  std::vector<std::string> keys;
  for (const auto& [key, value] : reparsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, kKeyOrder);
}

TEST(ConfigJson, NumbersAndTextsAreWrittenInTheirExactForms) {
  struct Case {
    const char* what;
    void (*change)(config::AppConfig&);
    const char* expected_fragment;
  };
  // 80.1F widened to double is about 80.0999985, so the expected 80.1 shows the weight is written
  // with single-precision shortest digits. 200.0F shows that a whole float also keeps its
  // fraction.
  const Case cases[] = {
      {"single precision weight", [](config::AppConfig& c) { c.rider_weight_kg = 80.1F; },
       R"("rider_weight_kg":80.1})"},
      {"whole weight keeps a fraction", [](config::AppConfig& c) { c.rider_weight_kg = 200.0F; },
       R"("rider_weight_kg":200.0})"},
      {"ratios shortest, with fraction",
       [](config::AppConfig& c) {
         // Doubles get their shortest round-trip digits. 0.1 + 0.2 is not 0.3 in binary and needs
         // seventeen digits, and 1e21 is written with an exponent and an explicit plus sign.
         c.gears = {1.0, 2.4, 0.1 + 0.2, 1e21};
       },
       R"("gears":[1.0,2.4,0.30000000000000004,1e+21])"},
      {"non-finite ratio is null", [](config::AppConfig& c) { c.gears = {std::numeric_limits<double>::quiet_NaN()}; },
       R"("gears":[null])"},
      {"non-finite zone bound is null",
       [](config::AppConfig& c) {
         // JSON has no literal for infinity or NaN, so a non-finite number is written as null,
         // whether it is in a list, in a zone or is the weight.
         c.zones = {{"Z", std::numeric_limits<double>::infinity()}};
       },
       R"("zones":[{"name":"Z","max_pct":null}])"},
      {"non-finite weight is null",
       [](config::AppConfig& c) { c.rider_weight_kg = std::numeric_limits<float>::infinity(); },
       R"("rider_weight_kg":null})"},
      {"largest window",
       [](config::AppConfig& c) { c.fine_acceleration_window_ms = std::numeric_limits<std::uint64_t>::max(); },
       R"("fine_acceleration_window_ms":18446744073709551615,)"},
      {"texts escape quotes, backslashes and controls only",
       [](config::AppConfig& c) { c.trainer_name = "a\"b\\c\n\x01\xC3\xA9/"; },
       R"("trainer_name":"a\"b\\c\n\u0001)"
       "\xC3\xA9"
       R"(/",)"},
      {"empty lists and maps",
       [](config::AppConfig& c) {
         // The fragment also spans the untouched default members between the two cleared ones,
         // fixing their order and their null and "Default" values.
         c.drivetrain_cassette.clear();
         c.profiles.clear();
       },
       R"("drivetrain_cassette":[],"drivetrain_profiles":{},"active_drivetrain_profile":null,"active_profile":"Default","profiles":{},)"},
      {"preset members in record order",
       [](config::AppConfig& c) {
         // Preset members follow the record's order, chainrings then cassette, whatever the length
         // of each list.
         c.drivetrain_profiles = {{"road", {{34, 50}, {11}}}};
       },
       R"("drivetrain_profiles":{"road":{"chainrings":[34,50],"cassette":[11]}},)"},
  };
  for (const auto& c : cases) {
    config::AppConfig config;
    c.change(config);
    const std::string compact = config.to_ipc_json().value();
    EXPECT_NE(compact.find(c.expected_fragment), std::string::npos) << c.what << "\n" << compact;
  }
}

// Sets every member away from its default, including an empty-named preset, a third that needs all
// double digits to compare equal, a non-ASCII UTF-8 trainer name and a single-precision weight. A
// member that is skipped, truncated or re-encoded on either path therefore breaks the equality.
TEST(ConfigJson, EveryMemberSurvivesWritingAndDecoding) {
  config::AppConfig config;
  config.ftp = 275;
  config.min_watts = 120;
  config.max_watts = 900;
  config.fine_step = 7;
  config.fine_step_max = 40;
  config.fine_acceleration_window_ms = 650;
  config.ramp_rate_watts_per_sec = 25;
  config.zones = {{"Easy", 0.55}, {"Hard", 1.1}};
  config.gears = {0.5, 1.0 / 3.0, 4.0};
  config.overlay_opacity = 64;
  config.drivetrain_chainrings = {100};
  config.drivetrain_cassette = {};
  config.drivetrain_profiles = {{"road", {{34, 50}, {11, 28}}}, {"", {{}, {}}}};
  config.active_drivetrain_profile = "road";
  config.active_profile = "Mine";
  config.profiles = {{"Mine", {{"00000003", "key:F"}, {"80000000", "mw:emote:6"}}}, {"Empty", {}}};
  config.trainer_address = "AA:BB:CC:DD:EE:FF";
  config.trainer_name = "KICKR CORE \xE2\x96\xB2";
  config.trainer_protocol = "zwift";
  config.gear_mode = "erg";
  config.cycling_app = "Rouvy";
  config.app_mode = "bridge";
  config.zone_palette = "high-contrast";
  config.rider_weight_kg = 80.1F;

  // Both the compact and the pretty text must decode to a record equal to the one written. A
  // decode failure prints its error text and ends this test.
  for (const auto& text : {config.to_ipc_json().value(), config.to_pretty_json().value()}) {
    auto decoded = config::AppConfig::from_json(json::parse(text));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, config);
  }
}

}  // namespace
}  // namespace tandrel::bridge
