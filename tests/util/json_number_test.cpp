#include <gtest/gtest.h>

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
