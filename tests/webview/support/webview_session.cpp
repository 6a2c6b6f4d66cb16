/*
 * Sets up one test's private surroundings: a temporary folder with an owner-only runtime folder, a
 * fresh X display, and the environment that points the host program at both. The host appends
 * lines to report.txt in that folder, which report() rereads whole and wait_for_report polls.
 */
#include "support/webview_session.hpp"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "support/platform/engine_sanitizers.hpp"

namespace tandrel::test {

std::expected<std::unique_ptr<WebviewSession>, std::string> WebviewSession::start() {
  std::unique_ptr<WebviewSession> session(new WebviewSession());
  // An empty path means the temporary folder could not be made; nothing else has been created yet.
  if (session->dir_.path().empty()) return std::unexpected("Cannot create a temporary folder");
  std::filesystem::create_directories(session->dir_.path() / "runtime");
  ::chmod((session->dir_.path() / "runtime").c_str(), 0700);
  auto display = XDisplay::start();
  if (!display) return std::unexpected(display.error());
  session->display_ = std::move(*display);
  return session;
}

std::map<std::string, std::string> WebviewSession::environment() const {
  std::map<std::string, std::string> env{
      {"DISPLAY", display_->name()},
      {"WAYLAND_DISPLAY", ""},
      {"NO_AT_BRIDGE", "1"},
      {"WEBVIEW2_USER_DATA_FOLDER", (dir_.path() / "webview-data").string()},
      {"XDG_RUNTIME_DIR", (dir_.path() / "runtime").string()},
      {"TANDREL_AUTOMATION", "1"},
      {"TANDREL_HOST_REPORT", (dir_.path() / "report.txt").string()},
  };
  // std::map::merge leaves a key that is already present untouched, so the session's own entries
  // win over sanitizer entries of the same name.
  env.merge(engine_sanitizer_options());
  return env;
}

std::vector<std::string> WebviewSession::report() const {
  std::vector<std::string> lines;
  // A missing report file yields no lines.
  std::ifstream in(dir_.path() / "report.txt");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool WebviewSession::wait_for_report(const std::string& line, std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The do-while checks at least once even with a zero limit, rereading the file every 20 ms.
  do {
    for (const auto& seen : report()) {
      if (seen == line) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::string webview_host() { return TANDREL_WEBVIEW_HOST; }

}  // namespace tandrel::test
