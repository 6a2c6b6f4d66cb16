// run(): the program's start-up on the GTK window layer.
#include <signal.h>

#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/ble_backend.hpp"
#include "app/context_thread.hpp"
#include "app/crash_hook.hpp"
#include "app/error_dialog.hpp"
#include "app/exit_signals.hpp"
#include "app/exit_step.hpp"
#include "app/folder_opener.hpp"
#include "app/lifecycle.hpp"
#include "app/run.hpp"
#include "app/server_starters.hpp"
#include "app/simulator_setup.hpp"
#include "app/startup_failure.hpp"
#include "app/test_hooks.hpp"
#include "app/window_events.hpp"
#include "bridge/keyboard_x11.hpp"
#include "commands/dispatch.hpp"
#include "commands/shared_state.hpp"
#include "config/config_file.hpp"
#include "config/config_model.hpp"
#include "log/log.hpp"
#include "log/logging.hpp"
#include "runtime/fault.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "webview/data_folder.hpp"
#include "webview/ui_assets.hpp"
#include "webview/webview_app.hpp"

namespace tandrel::app {

namespace {

// The log target that every line written from this file carries.
constexpr auto kTarget = "tandrel_app_lib";

// hardware_concurrency() may return 0 when the count is unknown, so the pool gets at least two
// workers: 8 reported threads give 8, while 0 or 1 give 2.
unsigned worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

// Hands out a factory rather than a keyboard, so the X11 keyboard is opened only when the bridge
// calls it, not while the shared state is built.
bridge::KeyboardFactory keyboard_factory() {
  return [] { return bridge::open_x11_keyboard(); };
}

// The result is read once run_on_context_thread returns, so the body must have set it by then. The
// "context" test fault throws from inside the body before anything is built.
webview::AppContext build_context() {
  std::optional<webview::AppContext> context;
  run_on_context_thread([&context] {
    if (test_fault_requested("context")) throw std::runtime_error("context fault requested by TANDREL_TEST_FAULT");
    context = webview::build_app_context(webview::ui_assets());
  });
  return std::move(*context);
}

// Builds the window layer around the shared state and runs it until its loop ends.
std::expected<int, std::string> run_application(const commands::SharedState& shared, runtime::Runtime& runtime,
                                                std::shared_ptr<runtime::Clock> clock, log::Logging& logging) {
  // Each check ends the start with the text that run() reports. The folders are checked before the
  // context is built, so a missing HOME fails without any work on the context thread.
  if (test_fault_requested("startup")) return std::unexpected("start-up failure requested by TANDREL_TEST_FAULT");
  auto data_dir = webview::webview_data_dir();
  if (!data_dir) return std::unexpected("No folder for the interface's data (HOME is not set)");
  auto instance_dir = webview::instance_dir();
  if (!instance_dir) return std::unexpected("No private runtime folder for the single-instance guard");

  webview::WebviewOptions options;
  options.data_dir = *data_dir;
  options.instance_dir = *instance_dir;
  options.automation = webview::automation_requested();
  webview::AppContext context = build_context();
  auto created = webview::WebviewApp::create(std::move(context), std::move(options));
  if (!created) return std::unexpected(created.error());
  webview::WebviewApp& app = **created;
  // The core reaches the windows only through this handle, which emits through the app's emitter.
  // The commands and the DirCon server share the same object.
  std::shared_ptr<state::AppHandle> handle = std::make_shared<WindowEvents>(app.emitter());

  // A second launch only raises the main window. The Handover it carries is not read.
  app.on_second_instance([&app](webview::Handover) {
    bring_main_window_forward(WindowSteps{
        .show = [&app](const char* label) { return app.show_window(label); },
        .unminimize = [&app](const char* label) { return app.unminimize_window(label); },
        .focus = [&app](const char* label) { return app.focus_window(label); },
    });
  });

  commands::CommandEnv env{.shared = shared,
                           .app = handle,
                           .clock = clock,
                           .open_folder = open_folder_with_system,
                           .servers = cycling_app_servers(runtime.executor(), handle, clock)};
  // The server states and starters are copied out here because env is moved into the Dispatch on
  // the next line and cannot be read after that.
  const commands::ServerStates servers = commands::server_states(env);
  const commands::ServerStarters starters = env.servers;
  auto dispatch = std::make_shared<commands::Dispatch>(runtime.executor(), std::move(env));
  // The call is copied before its name and args are moved into the Invocation. The copy keeps the
  // name for the not-found reply and the reply channel for the result callback.
  app.set_command_handler([dispatch](webview::CommandCall call) {
    webview::CommandCall kept = call;
    bool handled = dispatch->invoke_handler(
        commands::Invocation{std::move(call.name), std::move(call.args),
                             [kept](commands::CommandResult result) { kept.reply(std::move(result)); }});
    // invoke_handler returns false when no command has that name. Without this reply, the
    // interface's call would get no answer.
    if (!handled) kept.reply(std::unexpected(webview::command_not_found_error(kept.name)));
  });
  // Everything is captured by value because setup runs later, from inside app.run(). It starts the
  // setup hook, then the servers of the stored cycling app on the executor.
  app.on_setup(
      [executor = runtime.executor(), handle, bridge = shared.bridge, state = shared.state, servers, starters] {
        LOG_DEBUG(kTarget, "Setup: starting the gearbox announcement and the bridge loop");
        setup_hook(executor, handle, bridge, state);
        runtime::spawn(executor, commands::start_servers_for_stored_app(servers, starters));
      });
  // logging is captured by reference. It lives in run() until after app.run() has returned, so it
  // outlives the loop that calls this.
  app.on_main_window_destroyed([&logging] { exit_on_main_window_destroyed(logging); });
  app.on_process_exit([] { run_exit_step(); });
  end_on_signals(logging);
  app.on_page_loaded([](const std::string& label) { LOG_DEBUG(kTarget, "Window {} has loaded its page", label); });
  // Returns the loop's exit code, or the window layer's error text when it fails to run.
  return app.run();
}

}  // namespace

// The order matters: crash handling before anything can fault, logging before the runtime's
// workers can log, and the reverse order on the way out.
int run() {
  // Crash handler first: task faults, std::terminate and fatal signals.
  install_crash_handlers();
  // Faults in runtime tasks go to the same crash hook, with their message and location.
  runtime::set_fault_handler([](const runtime::Fault& fault) { crash_hook(fault.message, fault.location); });
  // The console is written by the log writer thread; a closed console must not end the process.
  ::signal(SIGPIPE, SIG_IGN);

  // Log folder, retention, daily file, filter, outputs, banner.
  log::Logging logging = log::install_logging();

  // Each worker thread is given install_thread_signal_stack.
  runtime::Runtime runtime(worker_count(), install_thread_signal_stack);
  // Kept until run() returns, so the Bluetooth backend outlives every task that the runtime stops
  // below.
  const auto ble_backend = install_ble_backend(runtime.executor());

  // The shared state, in its construction order.
  int code = 0;
  {
    // The clock, config and shared state live in this inner scope. They are destroyed when the
    // window layer has finished, before the exit step and the runtime stop.
    auto clock = std::make_shared<runtime::SystemClock>();
    config::LoadedConfig loaded = config::AppConfig::load();
    commands::SharedState shared =
        commands::build_shared_state(std::move(loaded.config),
                                     commands::BridgeSupport{.keyboard = keyboard_factory(), .clock = clock},
                                     std::move(loaded.problem));

    // 9-15. The window layer with its handlers, the context and the event loop.
    auto ran = run_application(shared, runtime, clock, logging);
    // A failed start goes to the log, the startup-error.txt report and a dialog. run() continues
    // only once the dialog is dismissed.
    if (!ran) {
      // A failed start, reported three ways.
      report_startup_failure(startup_failure_text(ran.error()),
                             [](std::string_view text) { show_error_dialog(kStartupErrorCaption, text); });
      // With the exit code 1, a script can tell a failed start from a normal end.
      code = kStartupFailureExitCode;
    } else {
      code = *ran;
    }
  }
  // Stop the writer once what is queued is written.
  run_exit_step();
  // The runtime stops before logging does, so lines logged by its last tasks still reach the
  // writer.
  runtime.stop();
  // Logging stops last, once nothing else is left to log.
  logging.stop();
  return code;
}

}  // namespace tandrel::app
