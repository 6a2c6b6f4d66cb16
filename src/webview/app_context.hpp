#pragma once
// The constant description the window layer needs before it starts: identity, windows, page
// policy, permissions, updater settings and the embedded interface.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webview/asset_table.hpp"
#include "webview/csp.hpp"
#include "webview/permissions.hpp"

namespace tandrel::webview {

struct WindowConfig {
  std::string label;
  std::string page;  // "index.html" is the root page, "/"
  std::string title;
  int width = 800;  // logical pixels
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool centered = false;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  // The window and its view are made when the window is first shown or asked for, not at start:
  // one a rider may never open costs nothing until then.
  bool created_on_show = false;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct AppContext {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::string description;
  std::vector<WindowConfig> windows;
  CspSources csp;
  PermissionTable permissions;
  UpdaterConfig updater;
  // The windows' icon: PNG files, smallest first; the window manager picks the size it shows.
  std::span<const std::string_view> window_icons;
  std::string dev_url;  // loaded in place of the embedded assets by debug builds that ask for it
  AssetTable assets;
};

// The pages' own origin.
inline constexpr const char* kAppOrigin = "tandrel://localhost";
inline constexpr const char* kAppScheme = "tandrel";

// Where a window's page loads: "index.html" is the origin's root, so the router sees "/".
std::string window_url(const WindowConfig& window, std::string_view origin);

// The program's context, serving `assets` (the embedded interface unless a test gives its own).
AppContext build_app_context(AssetTable assets);

}  // namespace tandrel::webview
