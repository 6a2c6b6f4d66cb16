/*
 * Checks first_window_size case by case: each dimension of the configured size is cut to the work
 * area and then raised back to the minimum, while a zero work area leaves the configured size as
 * it is.
 */
#include "webview/window_size.hpp"

#include <gtest/gtest.h>

namespace tandrel::webview {
namespace {

TEST(WindowSize, FirstSizeFitsTheWorkAreaButNeverGoesBelowTheMinimum) {
  struct Case {
    const char* what;
    WindowSize configured, minimum, work_area, expected;
  };
  // For example, 1200×800 configured on a 1000×500 area gives width 1000, above the 900 minimum,
  // and height 500 raised to the 600 minimum.
  const Case cases[] = {
      {"fits as configured", {1200, 800}, {900, 600}, {1920, 1048}, {1200, 800}},
      {"exactly the work area", {1280, 1050}, {1000, 720}, {1280, 1050}, {1280, 1050}},
      {"too tall for a small screen", {1280, 1050}, {1000, 720}, {1366, 768}, {1280, 768}},
      {"too wide and too tall", {1200, 800}, {900, 600}, {1024, 700}, {1024, 700}},
      {"a panel takes part of the height", {1200, 800}, {900, 600}, {1366, 740}, {1200, 740}},
      {"never below the minimum", {1280, 1050}, {1000, 720}, {800, 600}, {1000, 720}},
      {"minimum in one direction only", {1200, 800}, {900, 600}, {1000, 500}, {1000, 600}},
      {"a small window is left alone", {440, 160}, {340, 120}, {1366, 768}, {440, 160}},
      {"no work area known", {1280, 1050}, {1000, 720}, {0, 0}, {1280, 1050}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_window_size(c.configured, c.minimum, c.work_area), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tandrel::webview
