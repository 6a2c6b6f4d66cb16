/*
 * Pins how AppConfig is decoded from JSON: the exact error text for each kind of bad member, which
 * failure is reported when several are present, and the defaults that fill any member a document
 * leaves out. A record is accepted either as an object keyed by member name or as an array read by
 * position in record order. The sub-records ZoneConfig and DrivetrainProfile take the same two
 * shapes. from_ipc_args, the decoder for a save argument, also restores the built-in profiles when
 * the argument has none, and it leaves old bindings as written.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "bridge/support/config_printer.hpp"
#include "config/config_model.hpp"

namespace tandrel::bridge {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A successful decode becomes the text <decoded>, so a case that should fail but decodes shows as
// a text mismatch instead of reading error() from a success.
std::string decode_error(const json& value) {
  auto decoded = config::AppConfig::from_json(value);
  return decoded ? std::string("<decoded>") : decoded.error();
}

TEST(ConfigDecode, EachFailureKindHasItsExactText) {
  struct Case {
    const char* document;
    const char* error;
  };
  // Numbers are judged by their JSON kind first. 200.0 is a floating point though its value is
  // whole, and 2^64 is too large for the parser's integers, so it arrives as a float. Whole
  // numbers out of range report an invalid value with the integer. Array-shaped sub-records report
  // their length, and a record or sub-record of another kind names its struct.
  const Case cases[] = {
      // integers: kind and range by hand
      {R"({"ftp":200.0})", "invalid type: floating point `200.0`, expected u16"},
      {R"({"ftp":0.5})", "invalid type: floating point `0.5`, expected u16"},
      {R"({"ftp":18446744073709551616})", "invalid type: floating point `1.8446744073709552e+19`, expected u16"},
      {R"({"ftp":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"ftp":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"overlay_opacity":256})", "invalid value: integer `256`, expected u8"},
      {R"({"fine_acceleration_window_ms":-5})", "invalid value: integer `-5`, expected u64"},
      {R"({"drivetrain_chainrings":[34,300]})", "invalid value: integer `300`, expected u8"},
      {R"({"drivetrain_cassette":[1.5]})", "invalid type: floating point `1.5`, expected u8"},
      // other kinds in the first hole
      {R"({"ftp":null})", "invalid type: null, expected u16"},
      {R"({"ftp":true})", "invalid type: boolean `true`, expected u16"},
      {R"({"ftp":"a\"b\\c\n"})", R"(invalid type: string "a\"b\\c\n", expected u16)"},
      {R"({"ftp":[]})", "invalid type: sequence, expected u16"},
      {R"({"ftp":{}})", "invalid type: map, expected u16"},
      {R"({"rider_weight_kg":"heavy"})", R"(invalid type: string "heavy", expected f32)"},
      {R"({"gears":[1,"x"]})", R"(invalid type: string "x", expected f64)"},
      {R"({"active_profile":null})", "invalid type: null, expected a string"},
      {R"({"trainer_address":5})", "invalid type: integer `5`, expected a string"},
      // lists, maps and the sub-records
      {R"({"zones":{}})", "invalid type: map, expected a sequence"},
      {R"({"zones":[5]})", "invalid type: integer `5`, expected struct ZoneConfig"},
      {R"({"zones":[{"name":"Z"}]})", "missing field `max_pct`"},
      {R"({"zones":[{}]})", "missing field `name`"},
      {R"({"zones":[{"name":"Z","max_pct":"x"}]})", R"(invalid type: string "x", expected f64)"},
      {R"({"zones":[[]]})", "invalid length 0, expected struct ZoneConfig with 2 elements"},
      {R"({"zones":[["Z"]]})", "invalid length 1, expected struct ZoneConfig with 2 elements"},
      {R"({"zones":[["Z",0.6,1]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"zones":[[5,0.6]]})", "invalid type: integer `5`, expected a string"},
      {R"({"drivetrain_profiles":[]})", "invalid type: sequence, expected a map"},
      {R"({"drivetrain_profiles":{"p":5}})", "invalid type: integer `5`, expected struct DrivetrainProfile"},
      {R"({"drivetrain_profiles":{"p":{"chainrings":[]}}})", "missing field `cassette`"},
      {R"({"drivetrain_profiles":{"p":{}}})", "missing field `chainrings`"},
      {R"({"drivetrain_profiles":{"p":[[1]]}})", "invalid length 1, expected struct DrivetrainProfile with 2 elements"},
      {R"({"drivetrain_profiles":{"p":[[],[],[]]}})", "invalid length 3, expected fewer elements in array"},
      {R"({"profiles":{"P":[]}})", "invalid type: sequence, expected a map"},
      {R"({"profiles":{"P":{"00000001":5}}})", "invalid type: integer `5`, expected a string"},
      // the record itself
      {R"("text")", R"(invalid type: string "text", expected struct AppConfig)"},
      {"5", "invalid type: integer `5`, expected struct AppConfig"},
      {"null", "invalid type: null, expected struct AppConfig"},
      {"[200,100,null]", "invalid type: null, expected u16"},
      {"[200,100,600,5,30,400,15,[],[],82,[],[],{},null,\"D\",{},null,null,\"ftms\",\"sim\",\"Zwift\","
       "\"standalone\",\"default\",75.0,1]",
       "invalid length 25, expected fewer elements in array"},
      // the first failure in key order wins: ftp sorts before zones
      {R"({"zones":5,"ftp":"x"})", R"(invalid type: string "x", expected u16)"},
      // sub-record members are visited in key order too: max_pct before name
      {R"({"zones":[{"name":5,"max_pct":"x"}]})", R"(invalid type: string "x", expected f64)"},
  };
  // Each document is parsed as a plain json, whose objects are kept sorted by key, and the
  // document text is streamed on failure to name the case.
  for (const auto& c : cases) EXPECT_EQ(decode_error(json::parse(c.document)), c.error) << c.document;
}

TEST(ConfigDecode, DocumentOrderDoesNotDecideWhichFailureIsReported) {
  // An insertion-ordered object lists zones first; the key order still puts ftp first.
  const auto document = ordered_json::parse(R"({"zones":5,"ftp":"x"})");
  // from_ipc_args takes the insertion-ordered form that arguments arrive in, yet it must report
  // the same first failure as from_json does on the sorted form.
  auto decoded = config::AppConfig::from_ipc_args(document);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), R"(invalid type: string "x", expected u16)");
}

TEST(ConfigDecode, AcceptedFormsFillTheRestWithDefaults) {
  struct Case {
    const char* document;
    void (*expected)(config::AppConfig&);
  };
  // Each case names only the members it changes, and the rest must equal a default-built
  // AppConfig. Keys match case-sensitively, so FTP is ignored like any unknown key.
  // 18446744073709551615, the largest u64, is kept exactly, while 1e300 narrows to float infinity
  // and is not an error. An empty profiles map clears the set, which shows that the default record
  // carries profiles of its own.
  const Case cases[] = {
      {"{}", [](config::AppConfig&) {}},
      {"[]", [](config::AppConfig&) {}},
      {R"({"ftp":250})", [](config::AppConfig& c) { c.ftp = 250; }},
      {"[250]", [](config::AppConfig& c) { c.ftp = 250; }},
      {R"({"FTP":"x","unknown":{"deep":[1,null]}})", [](config::AppConfig&) {}},
      {R"({"fine_acceleration_window_ms":18446744073709551615})",
       [](config::AppConfig& c) { c.fine_acceleration_window_ms = std::numeric_limits<std::uint64_t>::max(); }},
      {R"({"ftp":65535,"overlay_opacity":255})",
       [](config::AppConfig& c) {
         c.ftp = 65535;
         c.overlay_opacity = 255;
       }},
      {R"({"trainer_address":null,"trainer_name":"KICKR"})", [](config::AppConfig& c) { c.trainer_name = "KICKR"; }},
      {R"({"gear_mode":"warp"})", [](config::AppConfig& c) { c.gear_mode = "warp"; }},
      {R"({"rider_weight_kg":80})", [](config::AppConfig& c) { c.rider_weight_kg = 80.0F; }},
      {R"({"rider_weight_kg":80.1})", [](config::AppConfig& c) { c.rider_weight_kg = 80.1F; }},
      {R"({"rider_weight_kg":1e300})",
       [](config::AppConfig& c) { c.rider_weight_kg = std::numeric_limits<float>::infinity(); }},
      {R"({"gears":[1,2.5]})",
       [](config::AppConfig& c) {
         // The whole number 1 is read into the f64 list as 1.0.
         c.gears = {1.0, 2.5};
       }},
      {R"({"zones":[["Z",0.6],{"max_pct":1,"name":"Y","extra":null}]})",
       [](config::AppConfig& c) {
         // The array form ["Z", 0.6] and the object form with an unknown extra member both give a
         // zone, and max_pct 1 is read as 1.0.
         c.zones = {{"Z", 0.6}, {"Y", 1.0}};
       }},
      {R"({"drivetrain_profiles":{"road":{"chainrings":[],"cassette":[11]},"gravel":[[40],[]]}})",
       [](config::AppConfig& c) {
         // gravel uses the array form, chainrings first and cassette second, as the road object's
         // members show.
         c.drivetrain_profiles = {{"road", {{}, {11}}}, {"gravel", {{40}, {}}}};
       }},
      // a profile set that is present is taken as it stands: no built-in profile comes back
      {R"({"profiles":{"Mine":{"any text":"00000002 fine_up"}}})",
       [](config::AppConfig& c) {
         // The binding's text is not checked for form here; any string value is kept.
         c.profiles = {{"Mine", {{"any text", "00000002 fine_up"}}}};
       }},
      {R"({"profiles":{}})", [](config::AppConfig& c) { c.profiles.clear(); }},
  };
  // ASSERT ends the test at the first document that fails, since the comparison would otherwise
  // dereference a failed result.
  for (const auto& c : cases) {
    auto decoded = config::AppConfig::from_json(json::parse(c.document));
    ASSERT_TRUE(decoded) << c.document << ": " << decoded.error();
    config::AppConfig expected;
    c.expected(expected);
    EXPECT_EQ(*decoded, expected) << c.document;
  }
}

TEST(ConfigDecode, ArrayFormReadsTheMembersInRecordOrder) {
  config::AppConfig changed;
  changed.ftp = 321;
  changed.trainer_address = "AA:BB";
  changed.rider_weight_kg = 68.5F;
  changed.zones = {{"Only", 1.5}};
  // The object's values, taken in iteration order, must line up with the array form's positions
  // for this decode to give the same record back.
  const auto as_object = changed.to_json_value();
  json as_array = json::array();
  for (const auto& [key, value] : as_object.items()) as_array.push_back(json(value));
  // The record has 24 members, which is why a 25-element array is refused with "expected fewer
  // elements in array".
  ASSERT_EQ(as_array.size(), 24U);
  auto decoded = config::AppConfig::from_json(as_array);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, changed);
}

TEST(ConfigDecode, SaveArgumentWithoutProfilesGetsTheBuiltInOnes) {
  auto decoded = config::AppConfig::from_ipc_args(json::parse(R"({"ftp":300,"active_profile":"Mine"})"));
  ASSERT_TRUE(decoded) << decoded.error();
  // With no profiles member, the built-in set is filled in, while the given active_profile name is
  // kept as sent.
  EXPECT_EQ(decoded->profiles, config::build_builtin_profiles());
  EXPECT_EQ(decoded->active_profile, "Mine");

  // old bindings are not migrated on this path
  auto old_form = config::AppConfig::from_ipc_args(json::parse(R"({"profiles":{"P":{"00000002":"fine_up"}}})"));
  ASSERT_TRUE(old_form) << old_form.error();
  // On this path the old binding fine_up stays as written, whereas loading a file rewrites the
  // same binding to left_shift_1.
  EXPECT_EQ(old_form->profiles.at("P").at("00000002"), "fine_up");
}

TEST(ConfigDecode, SubRecordsDecodeOnTheirOwn) {
  auto zone = config::ZoneConfig::from_json(json::parse(R"({"name":"Tempo","max_pct":0.88})"));
  ASSERT_TRUE(zone);
  EXPECT_EQ(*zone, (config::ZoneConfig{"Tempo", 0.88}));
  // The array form of a DrivetrainProfile is read from an ordered_json as well.
  auto preset = config::DrivetrainProfile::from_json(ordered_json::parse("[[34,50],[11,28]]"));
  ASSERT_TRUE(preset);
  EXPECT_EQ(*preset, (config::DrivetrainProfile{{34, 50}, {11, 28}}));
  // A sub-record names its own struct in a type error, as AppConfig does for a whole record.
  EXPECT_EQ(config::ZoneConfig::from_json(json("x")).error(),
            R"(invalid type: string "x", expected struct ZoneConfig)");
}

}  // namespace
}  // namespace tandrel::bridge
