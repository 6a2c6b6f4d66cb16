// The framework operations a page calls as "module|operation": events, the application's
// identity, the process, the opener and the clipboard here; the "window" module in
// window_ops_gtk.cpp.
#include <climits>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "webview/permissions.hpp"
#include "webview/process_control.hpp"
#include "webview/webview_app_impl_gtk.hpp"

namespace tandrel::webview {

namespace {

using Json = nlohmann::ordered_json;
using Result = CommandCall::Result;

std::string string_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result listen(WebviewApp::Impl&, const Json&) { return Json(nullptr); }

Result emit(WebviewApp::Impl& app, const Json& args) {
  std::string event = string_arg(args, "event");
  if (event.empty()) return std::unexpected("`event` must be non-empty text");
  app.dispatch_event(nullptr, event, args.contains("payload") ? args["payload"] : Json(nullptr));
  return Json(nullptr);
}

Result emit_to(WebviewApp::Impl& app, const Json& args) {
  std::string event = string_arg(args, "event");
  if (event.empty()) return std::unexpected("`event` must be non-empty text");
  std::string target_label = string_arg(args, "target");
  if (auto target = args.find("target"); target != args.end() && target->is_object()) {
    target_label = string_arg(*target, "label");
  }
  // A window not made yet reads the state it needs when its page starts: no event is kept for it.
  HostWindow* target = app.find_created(target_label);
  if (target == nullptr && app.has_window(target_label)) return Json(nullptr);
  if (target == nullptr) return std::unexpected(fmt::format("window not found: {}", target_label));
  app.dispatch_event(target, event, args.contains("payload") ? args["payload"] : Json(nullptr));
  return Json(nullptr);
}

Result end_process(WebviewApp::Impl& app, const Json& args) {
  auto code = args.find("code");
  int value = 0;
  if (code != args.end() && code->is_number_integer() && code->get<int64_t>() >= INT32_MIN &&
      code->get<int64_t>() <= INT32_MAX) {
    value = static_cast<int>(code->get<int64_t>());
  }
  if (app.process_exit) app.process_exit();
  exit_process(value);
}

// Returns only when the restart failed; the guard is ours again by then.
Result restart(WebviewApp::Impl& app, const Json&) {
  if (app.process_exit) app.process_exit();
  auto restarted = app.guard ? app.guard->release_for(restart_process) : restart_process();
  if (restarted) return Json(nullptr);
  return std::unexpected(restarted.error());
}

Result open_url(WebviewApp::Impl& app, const Json& args) {
  std::string url = string_arg(args, "url");
  if (!opener_allows(url)) return std::unexpected(fmt::format("Not allowed to open URL {}", url));
  app.options.open_externally(url);
  return Json(nullptr);
}

// The engine lets a page write the clipboard only while it handles a click, so text a page has
// awaited first (the recent logs) would be refused there; the window layer writes it instead.
Result write_clipboard_text(WebviewApp::Impl&, const Json& args) {
  auto text = args.find("text");
  if (text == args.end() || !text->is_string()) return std::unexpected("`text` must be text");
  const auto& value = text->get_ref<const std::string&>();
  if (value.size() > INT_MAX) return std::unexpected("the text is too long for the clipboard");
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), value.data(), static_cast<gint>(value.size()));
  return Json(nullptr);
}

using Operation = Result (*)(WebviewApp::Impl&, const Json&);

const std::pair<std::string_view, Operation> kOperations[] = {
    {"event|listen", listen},
    {"event|unlisten", listen},
    {"event|emit", emit},
    {"event|emit_to", emit_to},
    {"app|version", [](WebviewApp::Impl& app, const Json&) -> Result { return Json(app.context.version); }},
    {"app|name", [](WebviewApp::Impl& app, const Json&) -> Result { return Json(app.context.product_name); }},
    {"app|identifier", [](WebviewApp::Impl& app, const Json&) -> Result { return Json(app.context.identifier); }},
    {"process|exit", end_process},
    {"process|restart", restart},
    {"opener|open_url", open_url},
    {"clipboard|write_text", write_clipboard_text},
};

// The window an operation of the "window" module acts on: the caller, or the one it names.
std::expected<HostWindow*, std::string> window_target(WebviewApp::Impl& app, HostWindow& caller, const Json& args) {
  HostWindow* target = &caller;
  if (auto label = args.find("label"); label != args.end()) {
    if (!label->is_string()) return std::unexpected("`label` must be text");
    target = app.find(label->get<std::string>());
    if (target == nullptr) return std::unexpected(fmt::format("window not found: {}", label->get<std::string>()));
  }
  if (target->destroyed) return std::unexpected(fmt::format("window {} is closed", target->config.label));
  return target;
}

}  // namespace

Result framework_operation(WebviewApp::Impl& app, HostWindow& caller, std::string_view command, const Json& args) {
  if (!args.is_object()) return std::unexpected(fmt::format("{}: arguments must be an object", command));
  auto bar = command.find('|');
  if (command.substr(0, bar) == "window") {
    auto target = window_target(app, caller, args);
    if (!target) return std::unexpected(target.error());
    if (auto result = window_operation(app, **target, command.substr(bar + 1), args)) return *result;
  } else {
    for (const auto& [name, operation] : kOperations) {
      if (name == command) return operation(app, args);
    }
  }
  return std::unexpected(fmt::format("{} is not supported", command));
}

}  // namespace tandrel::webview
