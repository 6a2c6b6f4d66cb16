// The "window" module of the framework operations, on GTK windows.
#include <cmath>

#include <fmt/format.h>

#include "webview/webview_app_impl_gtk.hpp"

namespace tandrel::webview {

namespace {

using Json = nlohmann::ordered_json;
using Result = CommandCall::Result;

struct Pair {
  double a = 0, b = 0;
  bool logical = false;
};

// {"type": "Logical"|"Physical", <a>: number, <b>: number}; physical when the type is absent.
std::expected<Pair, std::string> read_pair(const Json& args, const char* key, const char* a, const char* b) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_object()) return std::unexpected(fmt::format("missing `{}`", key));
  Pair pair;
  for (auto [name, out] : {std::pair{a, &pair.a}, std::pair{b, &pair.b}}) {
    auto value = it->find(name);
    if (value == it->end() || !value->is_number() || !std::isfinite(value->get<double>()) ||
        std::abs(value->get<double>()) > 1e6) {
      return std::unexpected(fmt::format("`{}.{}` must be a number", key, name));
    }
    *out = value->get<double>();
  }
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
  return static_cast<int>(std::lround(logical ? value : value / scale));
}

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

Json rectangle(const GdkRectangle& rect, int scale) {
  return Json{{"position", {{"x", rect.x * scale}, {"y", rect.y * scale}}},
              {"size", {{"width", rect.width * scale}, {"height", rect.height * scale}}}};
}

// Every monitor with its geometry and its work area (the part a window manager leaves free of
// panels; the whole monitor without one), in the physical pixels of window positions.
Json monitors(GtkWidget* widget, int scale) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  Json list = Json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    Json entry = rectangle(geometry, scale);
    entry["name"] = model ? model : "";
    entry["workArea"] = rectangle(work, scale);
    entry["scaleFactor"] = gdk_monitor_get_scale_factor(monitor);
    list.push_back(std::move(entry));
  }
  return list;
}

void begin_move(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace

std::optional<Result> window_operation(WebviewApp::Impl& app, HostWindow& target, std::string_view op,
                                       const Json& args) {
  GtkWindow* w = target.window;
  GtkWidget* widget = GTK_WIDGET(w);
  const int scale = gtk_widget_get_scale_factor(widget);
  if (op == "show") {
    gtk_widget_show(widget);
    return Json(nullptr);
  }
  if (op == "hide") {
    gtk_widget_hide(widget);
    return Json(nullptr);
  }
  if (op == "close") {
    app.close_window(target);
    return Json(nullptr);
  }
  if (op == "minimize") {
    gtk_window_iconify(w);
    return Json(nullptr);
  }
  if (op == "unminimize") {
    gtk_window_deiconify(w);
    return Json(nullptr);
  }
  if (op == "set_focus") {
    gtk_window_present(w);
    return Json(nullptr);
  }
  if (op == "set_position") {
    auto pos = read_pair(args, "position", "x", "y");
    if (!pos) return std::unexpected(pos.error());
    gtk_window_move(w, to_logical(pos->a, pos->logical, scale), to_logical(pos->b, pos->logical, scale));
    return Json(nullptr);
  }
  if (op == "set_size") {
    auto size = read_pair(args, "size", "width", "height");
    if (!size) return std::unexpected(size.error());
    int width = to_logical(size->a, size->logical, scale);
    int height = to_logical(size->b, size->logical, scale);
    if (width <= 0 || height <= 0) return std::unexpected("size must be positive");
    gtk_window_resize(w, width, height);
    return Json(nullptr);
  }
  if (op == "outer_position") {
    auto rect = frame_extents(w);
    return Json{{"x", rect.x * scale}, {"y", rect.y * scale}};
  }
  if (op == "outer_size") {
    auto rect = frame_extents(w);
    return Json{{"width", rect.width * scale}, {"height", rect.height * scale}};
  }
  if (op == "inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return Json{{"width", width * scale}, {"height", height * scale}};
  }
  if (op == "scale_factor") return Json(scale);
  if (op == "available_monitors") return monitors(widget, scale);
  if (op == "is_visible") return Json(static_cast<bool>(gtk_widget_get_visible(widget)));
  if (op == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(w)));
  if (op == "is_minimized") return Json(target.minimized);
  if (op == "is_fullscreen") return Json(target.fullscreen);
  if (op == "is_focused") return Json(static_cast<bool>(gtk_window_is_active(w)));
  if (op == "is_decorated") return Json(static_cast<bool>(gtk_window_get_decorated(w)));
  if (op == "is_resizable") return Json(static_cast<bool>(gtk_window_get_resizable(w)));
  if (op == "is_always_on_top") return Json(target.config.always_on_top);
  if (op == "title") return Json(std::string(gtk_window_get_title(w) ? gtk_window_get_title(w) : ""));
  if (op == "toggle_maximize" || op == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(w)) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
    return Json(nullptr);
  }
  if (op == "set_fullscreen") {
    auto value = args.find("fullscreen");
    if (value == args.end() || !value->is_boolean()) return std::unexpected("`fullscreen` must be true or false");
    if (value->get<bool>()) {
      gtk_window_fullscreen(w);
    } else {
      gtk_window_unfullscreen(w);
    }
    return Json(nullptr);
  }
  if (op == "start_dragging") {
    begin_move(w);
    return Json(nullptr);
  }
  return std::nullopt;
}

}  // namespace tandrel::webview
