/*
 * Checks the order in which webview_data_dir picks a folder: the engine's variable as given, then
 * XDG_DATA_HOME/Tandrel/WebView2, then HOME/.local/share/Tandrel/WebView2. With none of them
 * usable it gives no folder.
 */
#include "webview/data_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"

namespace tandrel::webview {
namespace {

using tandrel::test::ScopedEnv;

TEST(WebviewDataDir, PrefersTheEngineVariableThenXdgDataThenHome) {
  struct Case {
    const char* folder;
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  // An empty engine variable is treated as unset. A relative XDG_DATA_HOME is passed over in
  // favour of HOME.
  const Case cases[] = {
      {"/data/wv", "/xdg", "/home/r", "/data/wv"},
      {nullptr, "/xdg", "/home/r", "/xdg/Tandrel/WebView2"},
      {"", "/xdg", "/home/r", "/xdg/Tandrel/WebView2"},
      {nullptr, "relative", "/home/r", "/home/r/.local/share/Tandrel/WebView2"},
      {nullptr, nullptr, "/home/r", "/home/r/.local/share/Tandrel/WebView2"},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case sets all three variables; a null entry stands for an unset variable.
    ScopedEnv folder("WEBVIEW2_USER_DATA_FOLDER", c.folder);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto dir = webview_data_dir();
    // Whether a folder is returned is asserted first, so the path is only compared when both sides
    // have one.
    ASSERT_EQ(dir.has_value(), c.expected.has_value());
    if (dir) {
      EXPECT_EQ(dir->string(), *c.expected);
    }
  }
}

}  // namespace
}  // namespace tandrel::webview
