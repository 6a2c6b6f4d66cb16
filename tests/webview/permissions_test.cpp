/*
 * Tests the window permission table built from the fixture assets, along with the scheme check for
 * links handed to the opener. Names with a module and a bar are operations, allowed only when
 * listed and only to the main, settings and overlay windows. Names without a bar pass from any
 * window, and a refusal carries a fixed message naming the operation and the window.
 */
#include "webview/permissions.hpp"

#include <gtest/gtest.h>

#include "support/fixture_assets.hpp"
#include "webview/app_context.hpp"

namespace tandrel::webview {
namespace {

using enum PermissionDecision;

// Built once on first use and shared by every test in this file.
const AppContext& context() {
  static const AppContext value = build_app_context(test::fixture_assets());
  return value;
}

TEST(PermissionTable, GrantsEveryListedOperationToEachWindow) {
  const auto& table = context().permissions;
  // Sound behaviour: one more than the framework's 109, the window layer's clipboard write, which
  // the settings window's Copy Logs needs once it has awaited the logs.
  EXPECT_EQ(table.commands.size(), 110u);
  for (const char* window : {"main", "settings", "overlay"}) {
    EXPECT_EQ(check_permission(table, "clipboard|write_text", window), Allowed) << window;
    for (const auto& command : table.commands) {
      EXPECT_EQ(check_permission(table, command, window), Allowed) << command << " from " << window;
    }
  }
}

TEST(PermissionTable, RefusesOperationsOutsideTheGrant) {
  const auto& table = context().permissions;
  for (const char* window : {"main", "settings", "overlay"}) {
    // Matching is exact: a capitalised module, a trailing blank and an unknown module are each
    // refused.
    for (const char* command :
         {"window|maximize", "window|unmaximize", "window|center", "window|set_always_on_top", "window|set_title",
          "window|set_min_size", "window|set_decorations", "window|set_skip_taskbar", "window|set_ignore_cursor_events",
          "window|destroy", "webview|set_webview_zoom", "webview|webview_show", "opener|open_path", "app|app_show",
          "app|app_hide", "Window|show", "window|show ", "nosuchmodule|show"}) {
      EXPECT_EQ(check_permission(table, command, window), Refused) << command << " from " << window;
    }
  }
}

TEST(PermissionTable, AcceptsProgramCommandsFromEveryWindowAndOnlyGrantedWindowsForOperations) {
  const auto& table = context().permissions;
  for (const char* window : {"main", "settings", "overlay", "elsewhere"}) {
    // Get_Config passes as well, so this check does not match program command names against any
    // list.
    for (const char* command : {"get_config", "save_config", "log_from_frontend", "Get_Config"}) {
      EXPECT_EQ(check_permission(table, command, window), Allowed) << command << " from " << window;
    }
  }
  // A listed operation from a window outside the grant is still refused.
  EXPECT_EQ(check_permission(table, "window|show", "elsewhere"), Refused);
}

TEST(PermissionTable, RefusalNamesTheOperationAndTheWindow) {
  EXPECT_EQ(permission_refused_error("window|maximize", "overlay"), "window|maximize not allowed for window overlay");
}

TEST(OpenerScope, AllowsWebMailAndPhoneLinksOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // The scheme is matched regardless of case, and https without // after the colon is refused.
  for (const auto& c :
       {Case{"https://example.com/x", true}, Case{"http://example.com", true}, Case{"HTTPS://example.com", true},
        Case{"mailto:rider@example.com", true}, Case{"tel:+41123", true}, Case{"file:///etc/passwd", false},
        Case{"javascript:alert(1)", false}, Case{"https:example.com", false}, Case{"tandrel://localhost/", false},
        Case{"", false}, Case{"ftp://x", false}}) {
    EXPECT_EQ(opener_allows(c.url), c.allowed) << c.url;
  }
}

}  // namespace
}  // namespace tandrel::webview
