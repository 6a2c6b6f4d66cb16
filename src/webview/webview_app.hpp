#pragma once
// The window layer: native windows hosting the interface, the main-thread loop, the command
// channel, events to every window, the interface's scheme and the single-instance guard.
// GTK and WebKit stay behind this header.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview/app_context.hpp"
#include "webview/command_call.hpp"
#include "webview/single_instance.hpp"

namespace tandrel::webview {

struct WebviewOptions {
  std::filesystem::path data_dir;      // the engine's persistent data (see webview_data_dir())
  bool automation = false;             // let WebKitWebDriver control the windows
  bool use_dev_server = false;         // load the development server instead of the embedded assets
  std::filesystem::path instance_dir;  // lock and socket of the single-instance guard
  // The hidden windows and their views are created once the main window is first shown, those
  // marked `created_on_show` only when they are first shown (any window at once when asked for);
  // off, all windows are created at start.
  bool defer_hidden_views = true;
  // Opens a URL in the system's default application; tests replace it.
  std::function<void(const std::string& uri)> open_externally;
};

// Sends events to every window of one WebviewApp. Copyable, usable from any thread and after the
// application has ended (then it does nothing).
using EventEmitter =
    std::function<std::expected<void, std::string>(std::string_view event, const nlohmann::ordered_json& payload)>;

class WebviewApp {
 public:
  // Initialises GTK on the X11 backend. Call on the main thread, once.
  static std::expected<std::unique_ptr<WebviewApp>, std::string> create(AppContext context, WebviewOptions options);
  ~WebviewApp();

  // The program's commands. Without a handler every call fails with "Command {} not found".
  void set_command_handler(std::function<void(CommandCall)> handler);
  // Runs on the main thread once the window labelled "main" is destroyed.
  void on_main_window_destroyed(std::function<void()> callback);
  // Runs on the main thread just before the interface ends or restarts the process.
  void on_process_exit(std::function<void()> callback);
  // Runs on the main thread when the program is launched again.
  void on_second_instance(std::function<void(Handover)> callback);
  // Runs on the main thread once the windows exist, before the loop starts.
  void on_setup(std::function<void()> callback);
  // Runs on the main thread each time a window has finished loading its page.
  void on_page_loaded(std::function<void(const std::string& label)> callback);

  // Emits to every window; usable from any thread and after run() returns (then it does nothing).
  EventEmitter emitter() const;

  // Main thread only. False when no window has the label.
  bool show_window(const std::string& label);
  bool unminimize_window(const std::string& label);
  bool focus_window(const std::string& label);

  // Claims the single instance, creates the windows hidden (see defer_hidden_views) and runs the
  // loop until quit().
  // Returns 0 at once when another instance runs (the launch was handed over to it).
  std::expected<int, std::string> run();
  void quit();

  struct Impl;

 private:
  explicit WebviewApp(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace tandrel::webview
