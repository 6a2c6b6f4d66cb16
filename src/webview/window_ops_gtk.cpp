// The "window" module of the framework operations, on GTK windows.
#include <cmath>

#include <fmt/format.h>

#include "webview/webview_app_impl_gtk.hpp"

namespace tandrel::webview {

namespace {

using Json = nlohmann::ordered_json;
using Result = CommandCall::Result;

// The two numbers of a position or size argument, and whether they are already in logical pixels.
struct Pair {
  double a = 0, b = 0;
  bool logical = false;
};

// {"type": "Logical"|"Physical", <a>: number, <b>: number}; physical when the type is absent.
std::expected<Pair, std::string> read_pair(const Json& args, const char* key, const char* a, const char* b) {
  auto it = args.find(key);
  // A missing key and a value that is not an object give the same error.
  if (it == args.end() || !it->is_object()) return std::unexpected(fmt::format("missing `{}`", key));
  Pair pair;
  // Each component must be a finite number of at most a million in magnitude. The first bad one
  // ends the read with its error; for example {"x": "5"} fails on `position.x`.
  for (auto [name, out] : {std::pair{a, &pair.a}, std::pair{b, &pair.b}}) {
    auto value = it->find(name);
    if (value == it->end() || !value->is_number() || !std::isfinite(value->get<double>()) ||
        std::abs(value->get<double>()) > 1e6) {
      return std::unexpected(fmt::format("`{}.{}` must be a number", key, name));
    }
    *out = value->get<double>();
  }
  // Only the four spellings are accepted. An absent type leaves the pair physical.
  if (auto type = it->find("type"); type != it->end()) {
    if (!type->is_string()) return std::unexpected(fmt::format("`{}.type` must be text", key));
    auto text = type->get<std::string>();
    if (text == "Logical" || text == "logical") {
      pair.logical = true;
    } else if (text != "Physical" && text != "physical") {
      return std::unexpected(fmt::format("`{}.type` must be Logical or Physical", key));
    }
  }
  return pair;
}

// GTK works in logical (scaled) pixels; the interface stores physical ones.
int to_logical(double value, bool logical, int scale) {
  // Physical values are divided by the window's integer scale and rounded half away from zero. For
  // example, 301 physical pixels at scale 2 give 150.5, which becomes 151 logical.
  return static_cast<int>(std::lround(logical ? value : value / scale));
}

// With a realised GDK window, the rectangle includes the window manager's frame. Before
// realisation, it falls back to GTK's own position and size for the window.
GdkRectangle frame_extents(GtkWindow* window) {
  GdkRectangle rect{};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk != nullptr) {
    gdk_window_get_frame_extents(gdk, &rect);
  } else {
    gtk_window_get_position(window, &rect.x, &rect.y);
    gtk_window_get_size(window, &rect.width, &rect.height);
  }
  return rect;
}

// Multiplies each logical coordinate by the scale, so the interface gets physical pixels; at scale
// 2, a window at x 100 reports 200.
Json rectangle(const GdkRectangle& rect, int scale) {
  return Json{{"position", {{"x", rect.x * scale}, {"y", rect.y * scale}}},
              {"size", {{"width", rect.width * scale}, {"height", rect.height * scale}}}};
}

// Every monitor with its geometry and its work area (the part a window manager leaves free of
// panels; the whole monitor without one), in the physical pixels of window positions.
Json monitors(GtkWidget* widget, int scale) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  Json list = Json::array();
  // Every monitor is scaled by the calling window's scale, not by its own scaleFactor, which is
  // reported alongside.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    Json entry = rectangle(geometry, scale);
    // A monitor without a model name is listed with an empty name.
    entry["name"] = model ? model : "";
    entry["workArea"] = rectangle(work, scale);
    entry["scaleFactor"] = gdk_monitor_get_scale_factor(monitor);
    list.push_back(std::move(entry));
  }
  return list;
}

// Starts a window-manager move with button 1 from the pointer's current position. Without a
// pointer, it starts from 0,0.
void begin_move(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

// What one operation gets: the application, the window, its GTK handle and scale, the arguments.
struct WindowCall {
  WebviewApp::Impl& app;
  HostWindow& target;
  GtkWindow* window;
  // The window's integer GTK scale factor, read once per call in window_operation.
  int scale;
  const Json& args;
};

using Operation = Result (*)(const WindowCall&);

// Operations with nothing to return answer JSON null.
Result done() { return Json(nullptr); }

Result set_position(const WindowCall& call) {
  auto pos = read_pair(call.args, "position", "x", "y");
  if (!pos) return std::unexpected(pos.error());
  // Both coordinates are converted to logical pixels, the unit gtk_window_move takes.
  gtk_window_move(call.window, to_logical(pos->a, pos->logical, call.scale),
                  to_logical(pos->b, pos->logical, call.scale));
  return done();
}

Result set_size(const WindowCall& call) {
  auto size = read_pair(call.args, "size", "width", "height");
  if (!size) return std::unexpected(size.error());
  int width = to_logical(size->a, size->logical, call.scale);
  int height = to_logical(size->b, size->logical, call.scale);
  // The check runs after rounding, so a physical width of 1 at scale 3 becomes 0 and is refused.
  if (width <= 0 || height <= 0) return std::unexpected("size must be positive");
  gtk_window_resize(call.window, width, height);
  return done();
}

Result outer_position(const WindowCall& call) {
  auto rect = frame_extents(call.window);
  // The frame's corner, not the content's, scaled to physical pixels.
  return Json{{"x", rect.x * call.scale}, {"y", rect.y * call.scale}};
}

Result outer_size(const WindowCall& call) {
  auto rect = frame_extents(call.window);
  return Json{{"width", rect.width * call.scale}, {"height", rect.height * call.scale}};
}

Result inner_size(const WindowCall& call) {
  int width = 0, height = 0;
  // Comes from GTK's own window size rather than the frame extents used by outer_size.
  gtk_window_get_size(call.window, &width, &height);
  return Json{{"width", width * call.scale}, {"height", height * call.scale}};
}

Result toggle_maximize(const WindowCall& call) {
  // Picks the opposite of GTK's current maximised state, so the same call both maximises and
  // restores.
  if (gtk_window_is_maximized(call.window)) {
    gtk_window_unmaximize(call.window);
  } else {
    gtk_window_maximize(call.window);
  }
  return done();
}

Result set_fullscreen(const WindowCall& call) {
  auto value = call.args.find("fullscreen");
  // Only a JSON boolean is accepted; a number such as 1 is refused.
  if (value == call.args.end() || !value->is_boolean()) return std::unexpected("`fullscreen` must be true or false");
  if (value->get<bool>()) {
    gtk_window_fullscreen(call.window);
  } else {
    gtk_window_unfullscreen(call.window);
  }
  return done();
}

Result title(const WindowCall& call) {
  const char* text = gtk_window_get_title(call.window);
  // A window without a title answers an empty string rather than null.
  return Json(std::string(text ? text : ""));
}

// Any non-zero gboolean counts as true.
Result flag(gboolean value) { return Json(value != FALSE); }

// An operation that only acts on the window.
template <void (*Action)(GtkWindow*)>
Result act(const WindowCall& call) {
  Action(call.window);
  return done();
}

void show(GtkWindow* window) { gtk_widget_show(GTK_WIDGET(window)); }
void hide(GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); }

Result request_close(const WindowCall& call) {
  // Goes through the application's close path, which notifies the page and then destroys the main
  // window but only hides the others.
  call.app.close_window(call.target);
  return done();
}

// Looked up by exact name. is_minimized and is_fullscreen answer from state kept on the
// HostWindow, and is_always_on_top from its configuration, rather than from GTK. Two names share
// toggle_maximize.
const std::pair<std::string_view, Operation> kOperations[] = {
    {"show", act<show>},
    {"hide", act<hide>},
    {"close", request_close},
    {"minimize", act<gtk_window_iconify>},
    {"unminimize", act<gtk_window_deiconify>},
    {"set_focus", act<gtk_window_present>},
    {"set_position", set_position},
    {"set_size", set_size},
    {"outer_position", outer_position},
    {"outer_size", outer_size},
    {"inner_size", inner_size},
    {"scale_factor", [](const WindowCall& c) -> Result { return Json(c.scale); }},
    {"available_monitors", [](const WindowCall& c) -> Result { return monitors(GTK_WIDGET(c.window), c.scale); }},
    {"is_visible", [](const WindowCall& c) { return flag(gtk_widget_get_visible(GTK_WIDGET(c.window))); }},
    {"is_maximized", [](const WindowCall& c) { return flag(gtk_window_is_maximized(c.window)); }},
    {"is_minimized", [](const WindowCall& c) { return flag(c.target.minimized); }},
    {"is_fullscreen", [](const WindowCall& c) { return flag(c.target.fullscreen); }},
    {"is_focused", [](const WindowCall& c) { return flag(gtk_window_is_active(c.window)); }},
    {"is_decorated", [](const WindowCall& c) { return flag(gtk_window_get_decorated(c.window)); }},
    {"is_resizable", [](const WindowCall& c) { return flag(gtk_window_get_resizable(c.window)); }},
    {"is_always_on_top", [](const WindowCall& c) { return flag(c.target.config.always_on_top); }},
    {"title", title},
    {"toggle_maximize", toggle_maximize},
    {"internal_toggle_maximize", toggle_maximize},
    {"set_fullscreen", set_fullscreen},
    {"start_dragging", act<begin_move>},
};

}  // namespace

std::optional<Result> window_operation(WebviewApp::Impl& app, HostWindow& target, std::string_view op,
                                       const Json& args) {
  // The scale is read from the window at each call, so a change of monitor scale affects later
  // answers.
  const WindowCall call{app, target, target.window, gtk_widget_get_scale_factor(GTK_WIDGET(target.window)), args};
  for (const auto& [name, operation] : kOperations) {
    if (name == op) return operation(call);
  }
  // Nullopt tells the caller that this module has no such operation, leaving the answer to it.
  return std::nullopt;
}

}  // namespace tandrel::webview
