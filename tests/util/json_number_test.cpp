#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/json_number.hpp"

TEST(JsonNumber, SinglePrecisionPrintsInItsOwnShortestFormWithAFraction) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {80.1F, "80.1"},
      {75.0F, "75.0"},
      {0.0F, "0.0"},
      {19.18F, "19.18"},
      {-1.63F, "-1.63"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(tandrel::util::float_json(c.value).dump(), c.text) << c.text;
}

// Sound behaviour: the JSON library prints a double with seventeen digits when fewer do not read
// back exactly in its own check (33.56616 came out as 33.566160000000004); every JSON text we write
// prints the shortest form that reads back to the same value.
TEST(JsonNumber, SoundBehaviourDumpPrintsEveryFloatingValueInItsShortestForm) {
  using Json = nlohmann::ordered_json;
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{33.56616, "33.56616"}, {0.01207, "0.01207"}, {0.1 + 0.2, "0.30000000000000004"},
                        {75.0, "75.0"},         {-0.5, "-0.5"},       {1e21, "1e+21"},
                        {1.5e-7, "1.5e-07"},    {0.0, "0.0"},         {std::nan(""), "null"}};
  for (const auto& c : cases) {
    EXPECT_EQ(tandrel::util::dump_json(Json(c.value)), c.text) << c.text;
    if (std::isfinite(c.value)) {
      EXPECT_EQ(Json::parse(c.text).get<double>(), c.value) << c.text;
    }
  }
  // Telemetry and config members made from single precision print their own short form.
  EXPECT_EQ(tandrel::util::dump_json(tandrel::util::float_json(33.56616F)), "33.56616");
}

TEST(JsonNumber, DumpKeepsTheLibrarysLayoutForEverythingElse) {
  using Json = nlohmann::ordered_json;
  Json value = Json::object();
  value["name"] = "a \"quoted\" name \u00e9";
  value["count"] = -3;
  value["big"] = 18446744073709551615ULL;
  value["ok"] = true;
  value["none"] = nullptr;
  value["empty_object"] = Json::object();
  value["empty_array"] = Json::array();
  value["list"] = Json::array({1, "two", Json::array({3}), Json::object({{"k", false}})});
  for (const int indent : {-1, 0, 2, 4}) EXPECT_EQ(tandrel::util::dump_json(value, indent), value.dump(indent));

  const Json bad = std::string("bad \xff byte");
  EXPECT_THROW(tandrel::util::dump_json(bad), nlohmann::json::exception);
  EXPECT_EQ(tandrel::util::dump_json(bad, -1, true), bad.dump(-1, ' ', false, Json::error_handler_t::replace));
}
