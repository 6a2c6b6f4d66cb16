#pragma once
// Internals of WebviewApp shared by its GTK sources.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webview/webview_app.hpp"

namespace tandrel::webview {

class Updater;

struct HostWindow {
  WindowConfig config;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool destroyed = false;
  bool fullscreen = false;
  bool minimized = false;
  int last_x = INT32_MIN, last_y = INT32_MIN, last_width = -1, last_height = -1;
  WebviewApp::Impl* app = nullptr;
};

struct WebviewApp::Impl : std::enable_shared_from_this<WebviewApp::Impl> {
  AppContext context;
  WebviewOptions options;
  WebKitWebContext* web_context = nullptr;
  std::vector<std::unique_ptr<HostWindow>> windows;
  std::unique_ptr<InstanceGuard> guard;
  std::shared_ptr<Updater> updater;
  std::function<void(CommandCall)> command_handler;
  std::function<void()> main_destroyed;
  std::function<void()> process_exit;
  std::function<void(Handover)> second_instance;
  std::function<void()> setup;
  std::function<void(const std::string&)> page_loaded;
  GMainLoop* loop = nullptr;
  guint pending_source = 0;  // the idle call that creates the hidden windows

  // The window with the label, created now if its creation was deferred; null when none has it.
  HostWindow* find(std::string_view label);
  HostWindow* find_created(std::string_view label);
  // Whether a window with the label is configured, made yet or not.
  bool has_window(std::string_view label) const;
  std::string origin() const;
  // Sends an event to one window, or to every window when `target` is null. Main thread.
  void dispatch_event(HostWindow* target, std::string_view event, const nlohmann::ordered_json& payload);
  // Creates the main window; the others once it is first shown (or all now, see WebviewOptions).
  void create_windows();
  HostWindow& create_window(const WindowConfig& config);
  void create_pending_windows(bool with_created_on_show);
  bool main_view_alive() const;
  void close_window(HostWindow& window);
};

// The interface's scheme (scheme_gtk.cpp); `data` is the Impl.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);

// A page's call over the command channel (command_channel_gtk.cpp); `data` is the HostWindow.
gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data);

// Connects the window's and its view's signals to the application (window_signals_gtk.cpp).
void connect_window_signals(HostWindow& host);

// Starts a WebDriver session on the windows (automation_gtk.cpp); `data` is the Impl.
void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data);

// A framework operation ("module|operation") called from `caller` (framework_ops_gtk.cpp).
CommandCall::Result framework_operation(WebviewApp::Impl& app, HostWindow& caller, std::string_view command,
                                        const nlohmann::ordered_json& args);

// An updater operation called from `caller` (updater_ops_gtk.cpp): it answers later through
// `reply`, on the main thread. False when the operation is not one the updater offers.
bool updater_operation(WebviewApp::Impl& app, HostWindow& caller, std::string_view command,
                       std::function<void(CommandCall::Result)> reply);

// A framework operation of the "window" module on `target`; nullopt when we have no handler.
std::optional<CommandCall::Result> window_operation(WebviewApp::Impl& app, HostWindow& target,
                                                    std::string_view operation, const nlohmann::ordered_json& args);

}  // namespace tandrel::webview
