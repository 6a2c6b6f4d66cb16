// WebviewApp on GTK 3 and WebKitGTK: the application, its windows and the loop that runs them.
#include <algorithm>

#include "log/log.hpp"
#include "webview/bridge_script.hpp"
#include "webview/main_thread.hpp"
#include "webview/message_envelope.hpp"
#include "webview/updater.hpp"
#include "webview/webview_app_impl_gtk.hpp"
#include "webview/window_size.hpp"

namespace tandrel::webview {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kTarget = "tandrel_app_lib::webview";

void open_with_system(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    LOG_WARN(kTarget, "Failed to open {}: {}", uri, error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

// Every window gets the program's icon; GTK hands the window manager all the sizes.
void set_default_icon(std::span<const std::string_view> pngs) {
  GList* icons = nullptr;
  for (auto png : pngs) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) continue;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(pixbuf));
    } else {
      LOG_WARN(kTarget, "Cannot read a window icon of {} bytes", png.size());
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  if (icons != nullptr) gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

// The work area of the monitor a new window opens on: the one under the pointer, where GTK
// centres a window, else the primary, else the first. Zero when the display has no monitor.
WindowSize new_window_work_area(GdkDisplay* display) {
  GdkMonitor* monitor = nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

}  // namespace

// ---- Impl ----------------------------------------------------------------------------------

HostWindow* WebviewApp::Impl::find_created(std::string_view label) {
  for (auto& window : windows) {
    if (window->config.label == label) return window.get();
  }
  return nullptr;
}

// A window asked for before its deferred creation is created at once, so a rider's shortcut or a
// page's call never finds it missing.
HostWindow* WebviewApp::Impl::find(std::string_view label) {
  if (HostWindow* window = find_created(label)) return window;
  for (const auto& config : context.windows) {
    if (config.label == label && main_view_alive()) return &create_window(config);
  }
  return nullptr;
}

std::string WebviewApp::Impl::origin() const {
  return options.use_dev_server ? context.dev_url : std::string(kAppOrigin);
}

void WebviewApp::Impl::dispatch_event(HostWindow* target, std::string_view event, const Json& payload) {
  std::string script =
      "window.__TANDREL_DISPATCH__ && window.__TANDREL_DISPATCH__(" + event_envelope(event, payload) + ");";
  for (auto& window : windows) {
    if (window->destroyed || (target != nullptr && window.get() != target)) continue;
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

void WebviewApp::Impl::close_window(HostWindow& window) {
  if (window.destroyed) return;
  dispatch_event(&window, kEventCloseRequested, Json{{"label", window.config.label}});
  // The dashboard's window ends the program; the others only go out of sight until shown again.
  if (window.config.label == "main") {
    gtk_widget_destroy(GTK_WIDGET(window.window));
  } else {
    gtk_widget_hide(GTK_WIDGET(window.window));
  }
}

HostWindow& WebviewApp::Impl::create_window(const WindowConfig& config) {
  auto host = std::make_unique<HostWindow>();
  host->config = config;
  host->app = this;
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  host->window = GTK_WINDOW(widget);
  gtk_window_set_title(host->window, config.title.c_str());
  const WindowSize size = first_window_size({config.width, config.height}, {config.min_width, config.min_height},
                                            new_window_work_area(gtk_widget_get_display(widget)));
  gtk_window_set_default_size(host->window, size.width, size.height);
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  gtk_window_set_geometry_hints(host->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(host->window, TRUE);
  gtk_window_set_decorated(host->window, config.decorations);
  if (config.centered) gtk_window_set_position(host->window, GTK_WIN_POS_CENTER);
  if (config.always_on_top) gtk_window_set_keep_above(host->window, TRUE);
  if (config.skip_taskbar) {
    gtk_window_set_skip_taskbar_hint(host->window, TRUE);
    gtk_window_set_skip_pager_hint(host->window, TRUE);
  }
  if (config.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, visual);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
  }

  host->content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(config.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(host->content, script);
  webkit_user_script_unref(script);
  g_signal_connect(host->content, "script-message-with-reply-received::tandrel", G_CALLBACK(on_script_message),
                   host.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(host->content, kMessageHandler, nullptr);

  // The view is made with its settings complete: a related view's page starts in the running
  // web process at once, and a drawing policy changed after that left it without wheel events.
  // The opaque pages are flat panels: drawn without the GPU, the web process keeps no GL context
  // and compositing buffers for them, which was most of its memory. A transparent window keeps
  // the GPU: drawn without it, a change of its background's alpha never reached the screen.
  // Under automation the engine's own console lines (policy violations among them) reach the
  // program's output, where the whole-program tests read them.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", options.use_dev_server ? TRUE : FALSE, "enable-write-console-messages-to-stdout",
      options.automation ? TRUE : FALSE, "javascript-can-open-windows-automatically", FALSE, nullptr);
  if (!config.transparent) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  // Every view after the first is related to it: the windows share one web process (which
  // ends, and is reloaded, for all of them at once) instead of starting one each.
  WebKitWebView* related = windows.empty() ? nullptr : windows.front()->view;
  host->view = WEBKIT_WEB_VIEW(
      related
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings, "user-content-manager",
                         host->content, "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings, "user-content-manager",
                         host->content, "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(host->view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(host->view));
  gtk_widget_show(GTK_WIDGET(host->view));

  connect_window_signals(*host);

  webkit_web_view_load_uri(host->view, window_url(config, origin()).c_str());
  windows.push_back(std::move(host));
  return *windows.back();
}

namespace {

gboolean create_hidden_windows_when_idle(gpointer data) {
  static_cast<WebviewApp::Impl*>(data)->create_pending_windows(false);
  return G_SOURCE_REMOVE;
}

// The main window's page shows it once it has started; the hidden windows' pages load after that,
// so that their loading and mounting do not hold up the main page in the shared web process.
void on_main_mapped(GtkWidget* widget, gpointer data) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_main_mapped), data);
  auto* app = static_cast<WebviewApp::Impl*>(data);
  app->pending_source = g_idle_add_full(G_PRIORITY_LOW, create_hidden_windows_when_idle, data, nullptr);
}

}  // namespace

void WebviewApp::Impl::create_windows() {
  for (const auto& config : context.windows) {
    if (config.label != "main") continue;
    HostWindow& main = create_window(config);
    if (options.defer_hidden_views) {
      g_signal_connect(main.window, "map", G_CALLBACK(on_main_mapped), this);
      return;
    }
  }
  create_pending_windows(true);
}

bool WebviewApp::Impl::has_window(std::string_view label) const {
  return std::ranges::any_of(context.windows, [label](const WindowConfig& config) { return config.label == label; });
}

// Every view is related to the main window's, so none is created once that one is gone.
bool WebviewApp::Impl::main_view_alive() const { return !windows.empty() && !windows.front()->destroyed; }

void WebviewApp::Impl::create_pending_windows(bool with_created_on_show) {
  pending_source = 0;
  if (!main_view_alive()) return;
  for (const auto& config : context.windows) {
    if (config.created_on_show && !with_created_on_show) continue;
    if (find_created(config.label) == nullptr) create_window(config);
  }
}

// ---- WebviewApp ----------------------------------------------------------------------------

WebviewApp::WebviewApp(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebviewApp::~WebviewApp() {
  if (impl_->pending_source != 0) g_source_remove(impl_->pending_source);
  for (auto& window : impl_->windows) {
    if (!window->destroyed) {
      g_signal_handlers_disconnect_by_data(window->window, window.get());
      gtk_widget_destroy(GTK_WIDGET(window->window));
    }
    g_signal_handlers_disconnect_by_data(window->content, window.get());
    g_object_unref(window->content);
  }
  impl_->windows.clear();
  if (impl_->loop) g_main_loop_unref(impl_->loop);
  if (impl_->web_context) g_object_unref(impl_->web_context);
}

std::expected<std::unique_ptr<WebviewApp>, std::string> WebviewApp::create(AppContext context, WebviewOptions options) {
  // The windows' class (WM_CLASS) is the product name, which the desktop entry's StartupWMClass
  // names, so a dock ties the windows to the entry whatever the executable is called.
  gdk_set_program_class(context.product_name.c_str());
  // GDK picks its backend from GDK_BACKEND, which the program sets to X11 unless the user chose.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("Cannot open the X display");
  // The interface is dark; the engine's native parts (a select's open list, its menus) are drawn
  // by GTK in the program's process, so they take the theme's dark variant, whatever the desktop's.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  set_default_icon(context.window_icons);
  if (!options.open_externally) options.open_externally = open_with_system;

  auto impl = std::make_shared<Impl>();
  impl->context = std::move(context);
  impl->options = std::move(options);
  impl->updater = std::make_shared<Updater>(updater_settings(impl->context.updater, impl->context.version));

  std::string data_dir = impl->options.data_dir.string();
  std::string cache_dir = (impl->options.data_dir / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  impl->web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  webkit_web_context_register_uri_scheme(impl->web_context, kAppScheme, on_scheme_request, impl.get(), nullptr);

  if (impl->options.automation) {
    webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
    g_signal_connect(impl->web_context, "automation-started", G_CALLBACK(on_automation_started), impl.get());
  }
  return std::unique_ptr<WebviewApp>(new WebviewApp(std::move(impl)));
}

void WebviewApp::set_command_handler(std::function<void(CommandCall)> handler) {
  impl_->command_handler = std::move(handler);
}
void WebviewApp::on_process_exit(std::function<void()> callback) { impl_->process_exit = std::move(callback); }
void WebviewApp::on_main_window_destroyed(std::function<void()> callback) {
  impl_->main_destroyed = std::move(callback);
}
void WebviewApp::on_second_instance(std::function<void(Handover)> callback) {
  impl_->second_instance = std::move(callback);
}
void WebviewApp::on_setup(std::function<void()> callback) { impl_->setup = std::move(callback); }
void WebviewApp::on_page_loaded(std::function<void(const std::string&)> callback) {
  impl_->page_loaded = std::move(callback);
}

EventEmitter WebviewApp::emitter() const {
  return [app = std::weak_ptr<Impl>(impl_)](std::string_view event,
                                            const Json& payload) -> std::expected<void, std::string> {
    post_to_main([app, event = std::string(event), payload]() {
      if (auto self = app.lock()) self->dispatch_event(nullptr, event, payload);
    });
    return {};
  };
}

bool WebviewApp::show_window(const std::string& label) {
  HostWindow* window = impl_->find(label);
  if (window == nullptr || window->destroyed) return false;
  gtk_widget_show(GTK_WIDGET(window->window));
  return true;
}

bool WebviewApp::unminimize_window(const std::string& label) {
  HostWindow* window = impl_->find(label);
  if (window == nullptr || window->destroyed) return false;
  gtk_window_deiconify(window->window);
  return true;
}

bool WebviewApp::focus_window(const std::string& label) {
  HostWindow* window = impl_->find(label);
  if (window == nullptr || window->destroyed) return false;
  gtk_window_present(window->window);
  return true;
}

std::expected<int, std::string> WebviewApp::run() {
  Handover self = current_launch();
  std::weak_ptr<Impl> weak = impl_;
  auto claim =
      InstanceClaim::claim(impl_->context.identifier, impl_->options.instance_dir, self, [weak](Handover handover) {
        auto app = weak.lock();
        if (app && app->second_instance) app->second_instance(std::move(handover));
      });
  if (!claim) return std::unexpected(claim.error());
  if (!claim->guard) return 0;
  impl_->guard = std::move(claim->guard);

  impl_->create_windows();
  if (impl_->setup) impl_->setup();
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(impl_->loop);
  return 0;
}

void WebviewApp::quit() {
  if (impl_->loop) g_main_loop_quit(impl_->loop);
}

}  // namespace tandrel::webview
