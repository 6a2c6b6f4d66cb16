// A stand-in for the program's shell: opens the three windows with the fixture pages and offers
// a few commands, so the tests can drive the real engine. What happens is appended, one line per
// event, to the file named by TANDREL_HOST_REPORT.
//
// TANDREL_HOST_SHOW=1 shows each window once its page has loaded (as the interface does).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "support/fixture_assets.hpp"
#include "webview/data_folder.hpp"
#include "webview/process_control.hpp"
#include "webview/webview_app.hpp"

namespace {

using tandrel::webview::CommandCall;
using Json = nlohmann::ordered_json;

void report(const std::string& line) {
  const char* path = std::getenv("TANDREL_HOST_REPORT");
  if (path == nullptr || *path == '\0') return;
  std::ofstream out(path, std::ios::app);
  out << line << std::endl;
}

}  // namespace

int main() {
  using namespace tandrel::webview;
  auto data_dir = webview_data_dir();
  auto dir = instance_dir();
  if (!data_dir || !dir) {
    std::cerr << "webview host: no data or instance folder\n";
    return 1;
  }
  WebviewOptions options;
  options.data_dir = *data_dir;
  options.instance_dir = *dir;
  options.automation = automation_requested();
  options.open_externally = [](const std::string& uri) { report("open-externally " + uri); };
  // Unshown, the main window would never make the hidden windows' views; the tests drive all three.
  const bool show = std::getenv("TANDREL_HOST_SHOW") != nullptr;
  options.defer_hidden_views = show;

  auto created = WebviewApp::create(build_app_context(tandrel::test::fixture_assets()), options);
  if (!created) {
    std::cerr << "webview host: " << created.error() << "\n";
    return 1;
  }
  auto& app = **created;
  auto emit = app.emitter();

  app.set_command_handler([emit](CommandCall call) {
    if (call.name == "echo") {
      call.reply(call.args);
    } else if (call.name == "fail") {
      auto text = call.args.find("text");
      call.reply(std::unexpected(text != call.args.end() && text->is_string() ? text->get<std::string>() : ""));
    } else if (call.name == "emit_all") {
      // From another thread, as the backend's tasks do.
      std::thread([emit, call] {
        auto event = call.args.find("event");
        auto payload = call.args.find("payload");
        auto result = emit(event != call.args.end() && event->is_string() ? event->get<std::string>() : "ping",
                           payload != call.args.end() ? *payload : Json(nullptr));
        call.reply(result ? Json(nullptr) : Json(result.error()));
      }).detach();
    } else if (call.name == "report") {
      auto line = call.args.find("line");
      report("page " + call.window_label + " " +
             (line != call.args.end() && line->is_string() ? line->get<std::string>() : ""));
      call.reply(Json(nullptr));
    } else if (call.name == "where") {
      call.reply(Json(call.window_label));
    } else {
      call.reply(std::unexpected(tandrel::webview::command_not_found_error(call.name)));
    }
  });
  app.on_main_window_destroyed([] {
    report("main-destroyed");
    exit_process(0);
  });
  app.on_second_instance([&app](Handover handover) {
    std::string line = "second-instance cwd=" + handover.cwd + " args=";
    for (const auto& arg : handover.args) line += arg + ";";
    report(line);
    app.show_window("main");
    app.unminimize_window("main");
    app.focus_window("main");
  });
  app.on_page_loaded([&app, show](const std::string& label) {
    report("loaded " + label);
    if (show) app.show_window(label);
  });
  app.on_setup([] { report("setup"); });

  auto ran = app.run();
  if (!ran) {
    std::cerr << "webview host: " << ran.error() << "\n";
    return 1;
  }
  report("exit " + std::to_string(*ran));
  return *ran;
}
