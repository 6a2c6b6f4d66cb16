/*
 * Checks parse_press_script, which turns script text into timed steps, and play_press_script,
 * which carries the steps out against the simulated world. Each line is a delay in milliseconds
 * followed by either a hexadecimal button mask, or drop or return and a device name. Comment lines
 * and blank lines are skipped. Errors name the line by its number, and skipped lines count toward
 * that number.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "ble/sim/press_script.hpp"
#include "ble/sim/sim_world.hpp"
#include "ble/support/driven.hpp"

namespace tandrel::ble::sim {
namespace {

using namespace std::chrono_literals;

TEST(PressScript, ReadsDelaysAndMasksSkippingCommentsAndBlankLines) {
  // The text uses every accepted form: a # line, a CRLF ending, an empty line, leading spaces, a
  // tab and a 0x prefix. Only three of its lines are steps.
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
  // The second word decides the kind of step. drop and return need a known device; any other word,
  // such as dropped, is read as a mask. A mask of more than eight digits, or 0x with no digits
  // after it, is refused.
  const Case cases[] = {
      {"500", "line 1: expected a delay and a mask"},
      {"# ok\n-5 200", "line 2: bad delay in milliseconds"},
      {"5x 200", "line 1: bad delay in milliseconds"},
      {"99999999999 1", "line 1: bad delay in milliseconds"},
      {"5 123456789", "line 1: bad button mask (up to 8 hexadecimal digits)"},
      {"5 zz", "line 1: bad button mask (up to 8 hexadecimal digits)"},
      {"5 0x", "line 1: bad button mask (up to 8 hexadecimal digits)"},
      {"5 drop", "line 1: unknown device (square, trainer or zwift)"},
      {"5 return kickr", "line 1: unknown device (square, trainer or zwift)"},
      {"5 dropped trainer", "line 1: bad button mask (up to 8 hexadecimal digits)"},
  };
  for (const auto& c : cases) {
    const auto steps = parse_press_script(c.text);
    ASSERT_FALSE(steps.has_value()) << c.text;
    EXPECT_EQ(steps.error(), c.error) << c.text;
  }
}

TEST(PressScript, ReadsLinkStepsBetweenPresses) {
  // Extra spaces and a tab between the words and the device name still parse.
  const auto steps = parse_press_script("100 80000000\n2000 drop trainer\n4000\treturn  trainer \n10 drop zwift\n");
  ASSERT_TRUE(steps.has_value()) << steps.error();
  ASSERT_EQ(steps->size(), 4U);
  EXPECT_EQ((*steps)[0].kind, ScriptStep::Kind::Press);
  EXPECT_EQ((*steps)[1].kind, ScriptStep::Kind::Drop);
  EXPECT_EQ((*steps)[1].device, "trainer");
  EXPECT_EQ((*steps)[1].after, 2000ms);
  EXPECT_EQ((*steps)[2].kind, ScriptStep::Kind::Return);
  EXPECT_EQ((*steps)[2].device, "trainer");
  EXPECT_EQ((*steps)[3].device, "zwift");
}

// A dropped device loses its link and refuses connections until its return step.
TEST(PressScript, DropKeepsTheDeviceOutOfReachUntilItReturns) {
  testing::Driven driven;
  auto world = make_sim_world(driven.clock, driven.context.get_executor());
  ASSERT_TRUE(driven.run(world.ftms_trainer->connect()).has_value());
  ASSERT_TRUE(driven.run(world.square->connect()).has_value());
  const auto steps = parse_press_script("1000 drop trainer\n5000 return trainer\n");
  ASSERT_TRUE(steps.has_value()) << steps.error();
  // The script is started rather than run, so it keeps playing while the clock is advanced below.
  driven.start(play_press_script(world, *steps, driven.clock));

  driven.advance(1000ms);
  EXPECT_FALSE(world.ftms_trainer->connected());
  const auto refused = driven.run(world.ftms_trainer->connect());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Device out of reach");
  EXPECT_TRUE(world.square->connected()) << "only the named device drops";

  // The two advances total 6000 ms, which is past both steps, so the trainer is within reach
  // again.
  driven.advance(5000ms);
  EXPECT_TRUE(driven.run(world.ftms_trainer->connect()).has_value());
  EXPECT_TRUE(world.ftms_trainer->connected());
}

}  // namespace
}  // namespace tandrel::ble::sim
