// WebviewApp on GTK 3 and WebKitGTK: windows, scheme, command channel and events.
#include <libsoup/soup.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

#include "log/log.hpp"
#include "webview/asset_lookup.hpp"
#include "webview/bridge_script.hpp"
#include "webview/link_rules.hpp"
#include "webview/message_envelope.hpp"
#include "webview/permissions.hpp"
#include "webview/process_control.hpp"
#include "webview/webview_app_impl_gtk.hpp"

namespace tandrel::webview {

namespace {

using Json = nlohmann::ordered_json;
using Result = CommandCall::Result;

constexpr const char* kTarget = "tandrel_app_lib::webview";
constexpr int kResizeBorder = 6;  // px of the undecorated main window's edge that resize it

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// A pending reply to a page: the engine's reply handle and the script context it answers in.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void deliver_reply(PendingReply pending, const Result& result) {
  std::string text = reply_envelope(result);
  JSCValue* value = jsc_value_new_string(pending.context, text.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

std::string string_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// ---- the interface's scheme ----------------------------------------------------------------

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<WebviewApp::Impl*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  AssetResponse response;
  if (origin_of(uri) != kAppOrigin) {
    response.status = 404;
    response.content_type = "text/plain";
    response.body = "Not Found";
  } else {
    response = serve_asset(app->context.assets, webkit_uri_scheme_request_get_path(request), app->context.csp);
  }
  auto length = static_cast<gint64>(response.body.size());
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  // The explicit headers replace the engine's own, so the type goes in them as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  if (response.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", response.content_security_policy->c_str());
  }
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

// ---- framework operations ------------------------------------------------------------------

Result framework_operation(WebviewApp::Impl& app, HostWindow& caller, std::string_view command, const Json& args) {
  auto bar = command.find('|');
  std::string_view module = command.substr(0, bar);
  std::string_view op = command.substr(bar + 1);
  if (!args.is_object()) return std::unexpected(fmt::format("{}: arguments must be an object", command));

  if (module == "window") {
    HostWindow* target = &caller;
    if (auto label = args.find("label"); label != args.end()) {
      if (!label->is_string()) return std::unexpected("`label` must be text");
      target = app.find(label->get<std::string>());
      if (target == nullptr) return std::unexpected(fmt::format("window not found: {}", label->get<std::string>()));
    }
    if (target->destroyed) return std::unexpected(fmt::format("window {} is closed", target->config.label));
    if (auto result = window_operation(app, *target, op, args)) return *result;
  } else if (module == "event") {
    if (op == "listen" || op == "unlisten") return Json(nullptr);
    if (op == "emit" || op == "emit_to") {
      std::string event = string_arg(args, "event");
      if (event.empty()) return std::unexpected("`event` must be non-empty text");
      Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
      if (op == "emit") {
        app.dispatch_event(nullptr, event, payload);
        return Json(nullptr);
      }
      std::string target_label = string_arg(args, "target");
      if (auto target = args.find("target"); target != args.end() && target->is_object()) {
        target_label = string_arg(*target, "label");
      }
      HostWindow* target = app.find(target_label);
      if (target == nullptr) return std::unexpected(fmt::format("window not found: {}", target_label));
      app.dispatch_event(target, event, payload);
      return Json(nullptr);
    }
  } else if (module == "app") {
    if (op == "version") return Json(app.context.version);
    if (op == "name") return Json(app.context.product_name);
    if (op == "identifier") return Json(app.context.identifier);
  } else if (module == "process") {
    if (op == "exit") {
      auto code = args.find("code");
      int value = 0;
      if (code != args.end() && code->is_number_integer() && code->get<int64_t>() >= INT32_MIN &&
          code->get<int64_t>() <= INT32_MAX) {
        value = static_cast<int>(code->get<int64_t>());
      }
      if (app.process_exit) app.process_exit();
      exit_process(value);
    }
    if (op == "restart") {
      if (app.process_exit) app.process_exit();
      if (app.guard) app.guard->release();
      auto restarted = restart_process();
      return std::unexpected(restarted.error());
    }
  } else if (module == "opener") {
    if (op == "open_url") {
      std::string url = string_arg(args, "url");
      if (!opener_allows(url)) return std::unexpected(fmt::format("Not allowed to open URL {}", url));
      app.options.open_externally(url);
      return Json(nullptr);
    }
  }
  return std::unexpected(fmt::format("{} is not supported", command));
}

// ---- the command channel -------------------------------------------------------------------

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  auto& app = *window->app;
  PendingReply pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};

  const char* page_uri = webkit_web_view_get_uri(window->view);
  std::string origin = origin_of(page_uri ? page_uri : "");
  bool ours = origin == kAppOrigin || (app.options.use_dev_server && origin == origin_of(app.context.dev_url));
  if (!ours) {
    LOG_WARN(kTarget, "Refused a call from {} in window {}", origin, window->config.label);
    deliver_reply(pending, std::unexpected(fmt::format("Calls from {} are refused", origin)));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    deliver_reply(pending, std::unexpected("Malformed call: not a text"));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  auto message = parse_invoke_message(text);
  g_free(text);
  if (!message) {
    deliver_reply(pending, std::unexpected(message.error()));
    return TRUE;
  }

  const std::string& label = window->config.label;
  if (check_permission(app.context.permissions, message->command, label) == PermissionDecision::Refused) {
    deliver_reply(pending, std::unexpected(permission_refused_error(message->command, label)));
    return TRUE;
  }
  if (is_framework_command(message->command)) {
    deliver_reply(pending, framework_operation(app, *window, message->command, message->args));
    return TRUE;
  }
  if (!app.command_handler) {
    deliver_reply(pending, std::unexpected(command_not_found_error(message->command)));
    return TRUE;
  }
  auto shared = std::make_shared<PendingReply>(pending);
  CommandCall call(std::move(message->command), std::move(message->args), label, [shared](Result result) {
    post_to_main([shared, result = std::move(result)]() { deliver_reply(*shared, result); });
  });
  app.command_handler(std::move(call));
  return TRUE;
}

// ---- window signals ------------------------------------------------------------------------

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  window->app->close_window(*window);
  return TRUE;  // close_window decides between hiding and destroying
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  window->destroyed = true;
  if (window->config.label == "main" && window->app->main_destroyed) window->app->main_destroyed();
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gtk_widget_get_window(widget), &frame);
  int width = 0, height = 0;
  gtk_window_get_size(window->window, &width, &height);
  const std::string& label = window->config.label;
  if (frame.x != window->last_x || frame.y != window->last_y) {
    window->last_x = frame.x;
    window->last_y = frame.y;
    window->app->dispatch_event(window, kEventMoved,
                                Json{{"label", label}, {"x", frame.x * scale}, {"y", frame.y * scale}});
  }
  if (width != window->last_width || height != window->last_height) {
    window->last_width = width;
    window->last_height = height;
    window->app->dispatch_event(window, kEventResized,
                                Json{{"label", label}, {"width", width * scale}, {"height", height * scale}});
  }
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  window->app->dispatch_event(window, kEventFocus, Json{{"label", window->config.label}, {"focused", event->in != 0}});
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  window->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  window->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

std::optional<GdkWindowEdge> edge_at(GtkWidget* widget, double x, double y) {
  int width = gtk_widget_get_allocated_width(widget);
  int height = gtk_widget_get_allocated_height(widget);
  bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
  bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    default: return "e-resize";
  }
}

// The undecorated main window has no frame to grab, so its outer pixels resize it.
gboolean on_edge_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS || gtk_window_is_maximized(window->window)) {
    return FALSE;
  }
  auto edge = edge_at(widget, event->x, event->y);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(window->window, *edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

gboolean on_edge_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  if (gtk_window_is_maximized(window->window)) return FALSE;
  auto edge = edge_at(widget, event->x, event->y);
  if (!edge) return FALSE;
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(*edge));
  gdk_window_set_cursor(gtk_widget_get_window(widget), cursor);
  if (cursor) g_object_unref(cursor);
  return TRUE;  // the page would put its own cursor back
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* window = static_cast<HostWindow*>(data);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  NavigationRequest request{.uri = uri ? uri : "",
                            .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                            .ctrl_or_shift = link && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0};
  auto& app = *window->app;
  std::string dev_origin = app.options.use_dev_server ? origin_of(app.context.dev_url) : std::string();
  switch (decide_navigation(request, kAppOrigin, dev_origin)) {
    case NavigationAction::Load: webkit_policy_decision_use(decision); break;
    case NavigationAction::OpenExternally:
      webkit_policy_decision_ignore(decision);
      app.options.open_externally(request.uri.data());
      break;
    case NavigationAction::Ignore:
      LOG_DEBUG(kTarget, "Ignored navigation to {} in window {}", request.uri, window->config.label);
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  if (event == WEBKIT_LOAD_FINISHED && window->app->page_loaded) window->app->page_loaded(window->config.label);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  LOG_ERROR(kTarget, "Web process of window {} ended ({}); reloading", window->config.label, static_cast<int>(reason));
  webkit_web_view_reload(window->view);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* app = static_cast<WebviewApp::Impl*>(data);
  HostWindow* main = app->find("main");
  if (main == nullptr || main->destroyed) return nullptr;
  return main->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<WebviewApp::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context.product_name.c_str());
  webkit_application_info_set_version(info, 1, 3, 3);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

void open_with_system(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    LOG_WARN(kTarget, "Failed to open {}: {}", uri, error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

}  // namespace

void post_to_main(std::function<void()> task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)),
                             delete_posted);
}

// ---- Impl ----------------------------------------------------------------------------------

HostWindow* WebviewApp::Impl::find(std::string_view label) {
  for (auto& window : windows) {
    if (window->config.label == label) return window.get();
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

void WebviewApp::Impl::create_windows() {
  for (const auto& config : context.windows) {
    auto host = std::make_unique<HostWindow>();
    host->config = config;
    host->app = this;
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    host->window = GTK_WINDOW(widget);
    gtk_window_set_title(host->window, config.title.c_str());
    gtk_window_set_default_size(host->window, config.width, config.height);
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

    host->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                              host->content, "is-controlled-by-automation",
                                              options.automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(host->view);
    webkit_settings_set_enable_developer_extras(settings, options.use_dev_server);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (config.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(host->view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(host->view));
    gtk_widget_show(GTK_WIDGET(host->view));

    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), host.get());
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), host.get());
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), host.get());
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus), host.get());
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus), host.get());
    g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), host.get());
    if (!config.decorations && config.label == "main") {
      g_signal_connect(host->view, "button-press-event", G_CALLBACK(on_edge_press), host.get());
      g_signal_connect(host->view, "motion-notify-event", G_CALLBACK(on_edge_motion), host.get());
    }
    g_signal_connect(host->view, "decide-policy", G_CALLBACK(on_decide_policy), host.get());
    g_signal_connect(host->view, "load-changed", G_CALLBACK(on_load_changed), host.get());
    g_signal_connect(host->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), host.get());

    webkit_web_view_load_uri(host->view, window_url(config, origin()).c_str());
    windows.push_back(std::move(host));
  }
}

// ---- WebviewApp ----------------------------------------------------------------------------

WebviewApp::WebviewApp(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebviewApp::~WebviewApp() {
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
  // Positions, keep-above and taskbar hints need X11 (XWayland on Wayland sessions).
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("Cannot open the X display");
  if (!options.open_externally) options.open_externally = open_with_system;

  auto impl = std::make_shared<Impl>();
  impl->context = std::move(context);
  impl->options = std::move(options);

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
void WebviewApp::on_main_window_destroyed(std::function<void()> callback) {
  impl_->main_destroyed = std::move(callback);
}
void WebviewApp::on_process_exit(std::function<void()> callback) { impl_->process_exit = std::move(callback); }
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
