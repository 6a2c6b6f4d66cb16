/*
 * Checks that build_app_context over the fixture assets gives three windows, main, settings and
 * overlay, in that order. Each window opens its route under the given origin, with main at the
 * root path.
 */
#include "webview/app_context.hpp"

#include <gtest/gtest.h>

#include "support/fixture_assets.hpp"

namespace tandrel::webview {
namespace {

TEST(AppContext, WindowsOpenTheirRoutesWithTheMainPageAtTheRoot) {
  const auto context = build_app_context(test::fixture_assets());
  ASSERT_EQ(context.windows.size(), 3u);
  const char* const expected[][2] = {{"main", "tandrel://localhost/"},
                                     {"settings", "tandrel://localhost/settings"},
                                     {"overlay", "tandrel://localhost/overlay"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(context.windows[i].label, expected[i][0]);
    EXPECT_EQ(window_url(context.windows[i], kAppOrigin), expected[i][1]);
  }
  // Against another origin, such as a local development server, the main window's URL is that
  // origin with the root path added.
  EXPECT_EQ(window_url(context.windows[0], "http://localhost:1420"), "http://localhost:1420/");
}

}  // namespace
}  // namespace tandrel::webview
