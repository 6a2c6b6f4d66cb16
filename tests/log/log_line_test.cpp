/*
 * Checks the text of a log line and its console form. A line is a UTC time stamp with six
 * fractional digits, the level right-aligned in five columns, the target, a colon and the message,
 * ending in a line feed. console_pieces() splits a line into five pieces that join back into what
 * the console shows.
 */
#include <gtest/gtest.h>

#include <string>

#include "log/log_line.hpp"
#include "support/driven_wall_clock.hpp"

using tandrel::log::console_colour_enabled;
using tandrel::log::console_pieces;
using tandrel::log::format_log_line;
using tandrel::log::Level;
using tandrel::test::utc;

namespace {

std::string join(const std::array<std::string_view, 5>& pieces) {
  std::string out;
  for (auto piece : pieces) out += piece;
  return out;
}

}  // namespace

TEST(LogLine, LayoutIsTimeLevelTargetMessage) {
  EXPECT_EQ(format_log_line(utc(2026, 3, 27, 8, 15, 2, 123456), Level::Info, "tandrel_app_lib::bridge::gearbox",
                            "Gear 3 -> 4"),
            "2026-03-27T08:15:02.123456Z  INFO tandrel_app_lib::bridge::gearbox: Gear 3 -> 4\n");
  // Six fractional digits always; a message with line feeds stays as it is.
  EXPECT_EQ(format_log_line(utc(2026, 1, 1, 0, 0, 0), Level::Error, "frontend", "a\nb"),
            "2026-01-01T00:00:00.000000Z ERROR frontend: a\nb\n");
}

TEST(LogLine, LevelIsRightAlignedInFiveColumns) {
  struct Case {
    Level level;
    const char* label;
  };
  const Case cases[] = {{Level::Error, "ERROR"},
                        {Level::Warn, " WARN"},
                        {Level::Info, " INFO"},
                        {Level::Debug, "DEBUG"},
                        {Level::Trace, "TRACE"}};
  for (const auto& c : cases) {
    auto line = format_log_line(utc(2026, 3, 27, 8, 15, 2), c.level, "t", "m");
    // The time stamp takes 27 characters, so substr(27) starts at the space before the level
    // label.
    EXPECT_EQ(line.substr(27), std::string(" ") + c.label + " t: m\n");
  }
}

TEST(LogLine, NoColorSetToTextTurnsColoursOff) {
  struct Case {
    const char* no_color;
    bool colour;
  };
  // Any non-empty NO_COLOR turns colour off, even "0"; with colour on, only the level label gets
  // an ANSI colour code and a reset.
  const Case cases[] = {{nullptr, true}, {"", true}, {"1", false}, {"0", false}};
  auto line = format_log_line(utc(2026, 3, 27, 8, 15, 2), Level::Warn, "t", "m");
  for (const auto& c : cases) {
    bool colour = console_colour_enabled(c.no_color);
    EXPECT_EQ(colour, c.colour) << (c.no_color ? c.no_color : "unset");
    auto console = join(console_pieces(line, Level::Warn, colour));
    if (c.colour) {
      EXPECT_EQ(console, "2026-03-27T08:15:02.000000Z \x1b[33m WARN\x1b[0m t: m\n");
    } else {
      EXPECT_EQ(console, line);
    }
  }
}
