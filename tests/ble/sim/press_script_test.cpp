#include <chrono>

#include <gtest/gtest.h>

#include "ble/sim/press_script.hpp"

namespace tandrel::ble::sim {
namespace {

using namespace std::chrono_literals;

TEST(PressScript, ReadsDelaysAndMasksSkippingCommentsAndBlankLines) {
  const auto steps = parse_press_script("# shift up twice\n500 00000200\n120 0\r\n\n  300\t0x00000200  \n");
  ASSERT_TRUE(steps.has_value()) << steps.error();
  ASSERT_EQ(steps->size(), 3U);
  EXPECT_EQ((*steps)[0].after, 500ms);
  EXPECT_EQ((*steps)[0].mask, 0x200U);
  EXPECT_EQ((*steps)[1].mask, 0U);
  EXPECT_EQ((*steps)[2].after, 300ms);
  EXPECT_EQ((*steps)[2].mask, 0x200U);
}

TEST(PressScript, BadLinesAreNamed) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"500", "line 1: expected a delay and a mask"},
      {"# ok\n-5 200", "line 2: bad delay in milliseconds"},
      {"5x 200", "line 1: bad delay in milliseconds"},
      {"99999999999 1", "line 1: bad delay in milliseconds"},
      {"5 123456789", "line 1: bad button mask (up to 8 hexadecimal digits)"},
      {"5 zz", "line 1: bad button mask (up to 8 hexadecimal digits)"},
      {"5 0x", "line 1: bad button mask (up to 8 hexadecimal digits)"},
  };
  for (const auto& c : cases) {
    const auto steps = parse_press_script(c.text);
    ASSERT_FALSE(steps.has_value()) << c.text;
    EXPECT_EQ(steps.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tandrel::ble::sim
