// What a window and its view report to the application: closing, moves and resizes, focus,
// state, edge resizing of the undecorated main window, navigation, loads and a lost web process.
#include "log/log.hpp"
#include "webview/bridge_script.hpp"
#include "webview/link_rules.hpp"
#include "webview/webview_app_impl_gtk.hpp"

namespace tandrel::webview {

namespace {

using Json = nlohmann::ordered_json;

// Log target under which this file's debug and error lines are written.
constexpr const char* kTarget = "tandrel_app_lib::webview";
constexpr int kResizeBorder = 6;  // px of the undecorated main window's edge that resize it

// Hands the window manager's close request to the application; returning TRUE keeps GTK's default
// handler from destroying the window itself.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  window->app->close_window(*window);
  return TRUE;  // close_window decides between hiding and destroying
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  // Set before the callback below, so anything that callback reaches already sees this window as
  // gone.
  window->destroyed = true;
  // Only the window labelled "main" reports its end, and only when the application has set a
  // main_destroyed callback.
  if (window->config.label == "main" && window->app->main_destroyed) window->app->main_destroyed();
}

// Position comes from the frame extents and size from gtk_window_get_size; both are multiplied by
// the scale factor before dispatch, so a frame at (100, 50) with scale 2 is reported as x 200, y
// 100.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gtk_widget_get_window(widget), &frame);
  int width = 0, height = 0;
  gtk_window_get_size(window->window, &width, &height);
  const std::string& label = window->config.label;
  // Each value is compared with the last one sent, so a configure-event that changes neither
  // position nor size dispatches nothing, and a move alone sends only the moved event.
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
  // FALSE lets GTK and any other handlers still process the configure-event.
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  // Connected to both focus-in and focus-out; event->in tells which one arrived.
  window->app->dispatch_event(window, kEventFocus, Json{{"label", window->config.label}, {"focused", event->in != 0}});
  return FALSE;
}

// Only records the fullscreen and minimized flags on the window; nothing is dispatched to the
// page.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  window->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  window->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

// Hit-tests a band of kResizeBorder pixels along each side, corners before sides: with width 800
// and height 600, the point (797, 3) is both right (797 >= 794) and top (3 < 6), so it gives
// NORTH_EAST, and any point inside the band gives nullopt.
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

// Maps an edge to a named resize cursor; the default branch covers EAST, the one edge not listed.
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
  // Only a single press of the primary button starts a drag; double-click events and presses on a
  // maximized window go on to the page.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS || gtk_window_is_maximized(window->window)) {
    return FALSE;
  }
  auto edge = edge_at(widget, event->x, event->y);
  if (!edge) return FALSE;
  // Hands the drag to the window manager with screen coordinates, the button and the event time
  // taken from the press.
  gtk_window_begin_resize_drag(window->window, *edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  // TRUE keeps the press on the border from also reaching the page.
  return TRUE;
}

gboolean on_edge_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  // When maximized, or when the pointer is away from the border, FALSE leaves cursor handling to
  // the page.
  if (gtk_window_is_maximized(window->window)) return FALSE;
  auto edge = edge_at(widget, event->x, event->y);
  if (!edge) return FALSE;
  // A cursor is looked up by name on every motion event inside the border band; the unref below
  // releases this handler's reference and is skipped when the lookup gave null.
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(*edge));
  gdk_window_set_cursor(gtk_widget_get_window(widget), cursor);
  if (cursor) g_object_unref(cursor);
  return TRUE;  // the page would put its own cursor back
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Other decision types, such as responses, return FALSE so WebKit applies its default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* window = static_cast<HostWindow*>(data);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  // A null URI becomes empty text, and the modifier keys count only for link clicks, so a modified
  // non-link navigation still has ctrl_or_shift false.
  NavigationRequest request{.uri = uri ? uri : "",
                            .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                            .ctrl_or_shift = link && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0};
  auto& app = *window->app;
  // Without the dev server the dev origin is empty, leaving the app origin as the only one passed
  // for the decision.
  std::string dev_origin = app.options.use_dev_server ? origin_of(app.context.dev_url) : std::string();
  // Every outcome settles the decision itself, which is why the handler returns TRUE below.
  switch (decide_navigation(request, kAppOrigin, dev_origin)) {
    case NavigationAction::Load: webkit_policy_decision_use(decision); break;
    case NavigationAction::OpenExternally:
      webkit_policy_decision_ignore(decision);
      // The page does not navigate; the URI goes to the application's open_externally callback
      // instead.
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
  // Other load stages are ignored; page_loaded is called only once a load finishes, and only when
  // it is set.
  if (event == WEBKIT_LOAD_FINISHED && window->app->page_loaded) window->app->page_loaded(window->config.label);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  // The termination reason is logged as its integer value.
  LOG_ERROR(kTarget, "Web process of window {} ended ({}); reloading", window->config.label, static_cast<int>(reason));
  // Reloading the view is the only recovery; the window and its handlers stay as they were.
  webkit_web_view_reload(window->view);
}

}  // namespace

// Every handler gets &host as its data, so the HostWindow must stay at the same address for as
// long as these signals can fire.
void connect_window_signals(HostWindow& host) {
  GtkWidget* widget = GTK_WIDGET(host.window);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), &host);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), &host);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), &host);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus), &host);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus), &host);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), &host);
  // Edge resizing is connected on the view, only for the main window and only when it has no
  // decorations.
  if (!host.config.decorations && host.config.label == "main") {
    g_signal_connect(host.view, "button-press-event", G_CALLBACK(on_edge_press), &host);
    g_signal_connect(host.view, "motion-notify-event", G_CALLBACK(on_edge_motion), &host);
  }
  g_signal_connect(host.view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
  g_signal_connect(host.view, "load-changed", G_CALLBACK(on_load_changed), &host);
  g_signal_connect(host.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &host);
}

}  // namespace tandrel::webview
