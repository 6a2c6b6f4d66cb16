/*
 * Builds the fixed AppContext the window layer starts from: identity, three window descriptions,
 * the content security policy, the framework commands pages may call, updater endpoint and key,
 * icons, a development address and the asset table. window_url turns a WindowConfig's page into
 * the address loaded for it. Everything is constant except the asset table, which the caller
 * passes in.
 */
#include "webview/app_context.hpp"

#include <string_view>
#include <utility>

#include "webview/window_icon.hpp"

namespace tandrel::webview {

namespace {

// One origin serves two uses below. The update endpoint is built on it, and the content security
// policy lets pages connect to it, so both follow any change here.
constexpr std::string_view kUpdateOrigin = "https://releases.tandrel.app";

// The minisign public key that update packages are signed with (Base64 of the key file, key id
// 85DFC9A87FF61110). Its secret half is kept off the repository by whoever publishes releases.
constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODVERkM5QTg3RkY2MTExMApSV1FRRWZaL3FNbmZoWXpJWFBISE9oR3N5"
    "MW1mZUthTzdDM0pUNy8ydjlYNU9IeGt4UXk2R2NaKwo=";

// What the interface may call of the framework, the same for the three windows.
std::vector<std::string> granted_commands() {
  // Module names paired with their operations; each pair becomes one granted command.
  const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> modules{
      {"clipboard", {"write_text"}},
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "framework_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview",
       {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_close", "webview_position",
        "webview_size"}},
      {"window",
       {"available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "set_focus",
        "set_fullscreen",
        "set_position",
        "set_size",
        "show",
        "start_dragging",
        "theme",
        "title",
        "toggle_maximize",
        "unminimize"}},
  };
  std::vector<std::string> commands;
  for (const auto& [module, operations] : modules) {
    for (auto operation : operations) {
      // Commands are named module|operation, for example window|show. That is the form the bridge
      // script's invoke sends as cmd.
      commands.push_back(std::string(module) + "|" + std::string(operation));
    }
  }
  return commands;
}

}  // namespace

// With origin O, index.html gives O + "/", "settings" gives O + "/settings", and "/overlay" is
// kept as it is, giving O + "/overlay".
std::string window_url(const WindowConfig& window, std::string_view origin) {
  std::string page = window.page == "index.html" ? "/" : window.page;
  if (!page.starts_with('/')) page.insert(page.begin(), '/');
  return std::string(origin) + page;
}

AppContext build_app_context(AssetTable assets) {
  AppContext context;
  context.identifier = "com.tandrel.app";
  context.product_name = "Tandrel";
  // The build must define TANDREL_VERSION as something a std::string can be assigned from.
  context.version = TANDREL_VERSION;
  context.description = "Tandrel \u2014 Elite Square \u2192 KICKR Core 2 bike trainer bridge";

  // Without decorations there is no system title bar. A page can still move the window through the
  // bridge script's drag-region handler, which calls window|start_dragging and
  // window|toggle_maximize.
  WindowConfig main{.label = "main",
                    .page = "index.html",
                    .title = "Tandrel",
                    .width = 1200,
                    .height = 800,
                    .min_width = 900,
                    .min_height = 600,
                    .centered = true,
                    .decorations = false};
  // "/settings" has no file of its own. find_asset tries /settings, /settings.html and
  // /settings/index.html, then falls back to the /index.html shell.
  WindowConfig settings{.label = "settings",
                        .page = "/settings",
                        .title = "Settings \u2014 Tandrel",
                        .width = 1280,
                        .height = 1050,
                        .min_width = 1000,
                        .min_height = 720,
                        .centered = true};
  // Transparent, undecorated, always on top and kept off the taskbar. Its minimum size is below
  // its default size, so the HUD can shrink.
  WindowConfig overlay{.label = "overlay",
                       .page = "/overlay",
                       .title = "Tandrel HUD",
                       .width = 440,
                       .height = 160,
                       // Sound behaviour: the minimum admits the HUD's smallest scale (308 x 115).
                       .min_width = 308,
                       .min_height = 115,
                       .decorations = false,
                       .transparent = true,
                       .always_on_top = true,
                       .skip_taskbar = true,
                       // Its view is the only one drawn on the GPU, which costs the web process
                       // a GL context; most rides never pin the HUD.
                       .created_on_show = true};
  context.windows = {main, settings, overlay};

  // Pages, scripts, styles and images all come from our one scheme ('self'); commands travel
  // over the engine's message handler, which needs no source.
  context.csp.directives = {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'"}},
      {"connect-src", {"'self'", std::string(kUpdateOrigin)}},
  };

  // The same three labels as the windows above, so each of them is given the command list below.
  context.permissions.windows = {"main", "overlay", "settings"};
  context.permissions.commands = granted_commands();

  // The updater reads its manifest from one fixed path under the update origin.
  context.updater.endpoints = {std::string(kUpdateOrigin) + "/tandrel/releases/releases/download/latest/latest.json"};
  // The key string is handed on as it stands, without decoding.
  context.updater.pubkey = std::string(kUpdatePublicKey);
  context.window_icons = window_icon_pngs();
  context.dev_url = "http://localhost:1420";
  // AssetTable is a std::span, so the context refers to the caller's table instead of holding its
  // entries; that table must outlive the context.
  context.assets = assets;
  return context;
}

}  // namespace tandrel::webview
