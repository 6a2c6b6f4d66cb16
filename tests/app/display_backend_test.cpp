/*
 * Tests that gdk_backend_to_set asks for "x11" only when the current value is unset or empty, and
 * leaves any value the user chose, lists included, unchanged.
 */
#include "app/display_backend.hpp"

#include <gtest/gtest.h>

namespace tandrel::app {
namespace {

TEST(DisplayBackend, ChoosesX11UnlessTheUserChoseABackend) {
  struct Case {
    const char* current;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, "x11"}, {"", "x11"}, {"x11", std::nullopt}, {"wayland", std::nullopt}, {"wayland,x11", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gdk_backend_to_set(c.current), c.expected) << (c.current ? c.current : "(unset)");
  }
}

}  // namespace
}  // namespace tandrel::app
