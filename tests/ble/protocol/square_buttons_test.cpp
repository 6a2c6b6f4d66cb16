/*
 * Checks how a button report becomes a code and how ButtonDecoder turns a run of reports into
 * events. The code is bytes 3 to 6 of a report at least seven bytes long. The decoder remembers
 * the last code: the same code again is a Repeat, and an all-zero code or a short report is a
 * Release. A new code is looked up in the mapping and gives an Action, Silenced for a code bound
 * to none, or Unmapped.
 */
#include <gtest/gtest.h>

#include "ble/protocol/square_buttons.hpp"
#include "ble/support/bytes.hpp"

namespace tandrel::ble {
namespace {

using testing::hex;

TEST(SquareButtons, CodeIsBytesThreeToSixInLowerCaseHex) {
  struct Case {
    const char* value;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {"00 00 00 00 00 00 01", "00000001"},
      {"FF EE DD 0A BC 00 7F 99 88", "0abc007f"},  // bytes 0-2 and from 7 on play no part
      {"00 00 00 00 00 01", std::nullopt},         // six bytes carry no code
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(button_code(hex(c.value)), c.code) << c.value;
}

TEST(SquareButtons, SequencesOfReportsGiveActionsReleasesAndSilence) {
  using K = ButtonEvent::Kind;
  // The three codes give an action, none and a key; 00000008 is left out so that it stays
  // unmapped.
  const ButtonMapping mapping{{"00000001", "gear_up"}, {"00000002", "none"}, {"00000004", "key:space"}};
  struct Step {
    const char* value;
    K kind;
    const char* action;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a repeat is dropped and the same code after a release counts again",
       {{"00 00 00 00 00 00 01", K::Action, "gear_up"},
        {"07 00 00 00 00 00 01 AA", K::Repeat, nullptr},
        {"00 00 00 00 00 00 00", K::Release, nullptr},
        {"00 00 00 00 00 00 01", K::Action, "gear_up"}}},
      {"one code straight after another sends both",
       {{"00 00 00 00 00 00 01", K::Action, "gear_up"}, {"00 00 00 00 00 00 04", K::Action, "key:space"}}},
      {"a code bound to none is remembered but sends nothing",
       {{"00 00 00 00 00 00 02", K::Silenced, nullptr},
        {"00 00 00 00 00 00 02", K::Repeat, nullptr},
        {"00 00 00 00 00 00 00", K::Release, nullptr}}},
      {"an unmapped code reports once until it changes",
       {{"00 00 00 00 00 00 08", K::Unmapped, nullptr},
        {"00 00 00 00 00 00 08", K::Repeat, nullptr},
        {"00 00 00 00 00 00 01", K::Action, "gear_up"}}},
      {"a short report releases even when nothing was held",
       {{"00 00 00 00 00 01", K::Release, nullptr}, {"00 00 00 00 00 01", K::Release, nullptr}}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh decoder, since its first step must not see a code held by an earlier
    // case.
    ButtonDecoder decoder(mapping);
    for (const auto& step : c.steps) {
      const auto event = decoder.decode(hex(step.value));
      EXPECT_EQ(event.kind, step.kind) << c.name << ": " << step.value;
      if (step.action) {
        ASSERT_NE(event.action, nullptr) << c.name;
        EXPECT_EQ(to_string(*event.action), step.action) << c.name;
      }
    }
  }
}

TEST(SquareButtons, AButtonIsDownUntilAReleaseOrReset) {
  // An empty mapping is enough here, because a code that is held stays down whether or not it is
  // mapped.
  ButtonDecoder decoder({});
  EXPECT_FALSE(decoder.button_down());
  decoder.decode(hex("00 00 00 00 00 00 08"));
  EXPECT_TRUE(decoder.button_down());
  decoder.decode(hex("00 00 00 00 00 00 00"));
  EXPECT_FALSE(decoder.button_down());
  decoder.decode(hex("00 00 00 00 00 00 08"));
  // reset forgets the held code, so the same code right after it gives Unmapped again, not Repeat.
  decoder.reset();
  EXPECT_FALSE(decoder.button_down());
  EXPECT_EQ(decoder.decode(hex("00 00 00 00 00 00 08")).kind, ButtonEvent::Kind::Unmapped);
}

}  // namespace
}  // namespace tandrel::ble
