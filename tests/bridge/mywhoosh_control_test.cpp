/*
 * Pins the control object built for each action name. Each action gives one key, and an action
 * with a colon copies its suffix as a string value. Any other name yields an empty object plus one
 * debug log line.
 */
#include <gtest/gtest.h>

#include "bridge/mywhoosh_control.hpp"
#include "support/log_capture.hpp"

namespace tandrel::bridge {
namespace {

TEST(MyWhooshControl, EachActionGivesItsOneKeyObject) {
  struct Case {
    const char* action;
    const char* control;
  };
  const Case cases[] = {
      {"lap", R"({"Action":"Lap"})"},          {"stop", R"({"Action":"Stop"})"},
      {"start", R"({"Action":"Start"})"},      {"pause", R"({"Action":"Pause"})"},
      {"resume", R"({"Action":"Resume"})"},    {"uturn", R"({"UTurn":"true"})"},
      {"erg_up", R"({"ERGIncrease":10})"},     {"erg_down", R"({"ERGDecrease":10})"},
      {"shift_up", R"({"GearShifting":"1"})"}, {"shift_down", R"({"GearShifting":"-1"})"},
      {"steer_left", R"({"Steering":"-1"})"},  {"steer_right", R"({"Steering":"1"})"},
      {"camera:3", R"({"CameraAngle":"3"})"},  {"camera:", R"({"CameraAngle":""})"},
      {"emote:6", R"({"Emote":"6"})"},         {"emote:a \"quoted\" one", R"({"Emote":"a \"quoted\" one"})"},
  };
  // dump() escapes the quotes in the emote suffix, and an empty camera suffix still gives the key
  // with an empty string.
  for (const auto& c : cases) EXPECT_EQ(mywhoosh_control(c.action).dump(), c.control) << c.action;
  EXPECT_EQ(steering_center_control().dump(), R"({"Steering":"0"})");
}

TEST(MyWhooshControl, AnUnknownActionGivesAnEmptyObjectAndADebugLine) {
  auto& log = test::LogCapture::installed();
  // Matching is exact, so a different case, a missing colon or a trailing space each count as
  // unknown.
  for (const char* action : {"Lap", "", "camera", "shift_up "}) {
    // Clears the shared sink so each name's check sees only its own line.
    log.take();
    EXPECT_EQ(mywhoosh_control(action).dump(), "{}") << action;
    EXPECT_EQ(log.take(), (std::vector<test::LogRecord>{{log::Level::Debug, "tandrel_app_lib::bridge",
                                                         fmt::format("Unknown mw: action '{}'", action)}}));
  }
}

}  // namespace
}  // namespace tandrel::bridge
