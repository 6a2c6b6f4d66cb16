#include "webview/link_rules.hpp"

#include <gtest/gtest.h>

namespace tandrel::webview {
namespace {

using enum NavigationAction;

TEST(LinkRules, LoadsOnlyOurPagesAndSendsModifiedOrNewWindowWebLinksOut) {
  struct Case {
    const char* uri;
    bool new_window;
    bool ctrl_or_shift;
    const char* dev_origin;
    NavigationAction expected;
  };
  // The userinfo case is ignored because the host after the @ is not localhost, and our own page
  // asked for in a new window is ignored rather than opened outside.
  const Case cases[] = {
      {"tandrel://localhost/", false, false, "", Load},
      {"tandrel://localhost/settings?x=1#y", false, false, "", Load},
      {"TANDREL://LOCALHOST/overlay", false, false, "", Load},
      {"tandrel://localhost.evil.example/", false, false, "", Ignore},
      {"tandrel://localhost@evil.example/", false, false, "", Ignore},
      {"https://example.com/", false, false, "", Ignore},
      {"file:///home/rider/ride.fit", false, false, "", Ignore},
      {"about:blank", false, false, "", Ignore},
      {"http://localhost:1420/", false, false, "", Ignore},
      {"http://localhost:1420/settings", false, false, "http://localhost:1420", Load},
      {"https://example.com/", true, false, "", OpenExternally},
      {"http://example.com/", false, true, "", OpenExternally},
      {"mailto:rider@example.com", true, false, "", OpenExternally},
      {"tel:+41123", false, true, "", OpenExternally},
      {"file:///home/rider/ride.fit", true, false, "", Ignore},
      {"javascript:alert(1)", true, false, "", Ignore},
      {"tandrel://localhost/settings", true, false, "", Ignore},
      {"https:nohost", true, false, "", Ignore},
  };
  for (const auto& c : cases) {
    NavigationRequest request{.uri = c.uri, .new_window = c.new_window, .ctrl_or_shift = c.ctrl_or_shift};
    EXPECT_EQ(decide_navigation(request, "tandrel://localhost", c.dev_origin), c.expected)
        << c.uri << " new_window=" << c.new_window << " modified=" << c.ctrl_or_shift;
  }
}

}  // namespace
}  // namespace tandrel::webview
