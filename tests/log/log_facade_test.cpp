/*
 * Checks that a LOG_TRACE record above the most verbose enabled level never formats its arguments.
 */
#include <gtest/gtest.h>

#include "log/log.hpp"

namespace {

int formatted = 0;
struct CountsFormatting {};

}  // namespace

// Counts each call, so a zero after LOG_TRACE shows the message was never built.
template <>
struct fmt::formatter<CountsFormatting> : fmt::formatter<std::string_view> {
  auto format(CountsFormatting, fmt::format_context& ctx) const {
    ++formatted;
    return fmt::formatter<std::string_view>::format("x", ctx);
  }
};

TEST(LogFacade, RecordAboveTheMostVerboseLevelIsNeverFormatted) {
  formatted = 0;
  LOG_TRACE("tandrel_app_lib", "{}", CountsFormatting{});
  EXPECT_EQ(formatted, 0);
}
