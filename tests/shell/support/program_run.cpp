/*
 * Sets up and drives one run of the program under test inside a private temporary folder. The
 * constructor places the executable in bin and records in ready_ whether that worked. launch,
 * launch_with_arguments and drive all build their environment through environment(), which points
 * home, the XDG folders and the display at this folder. Launches number their output files from
 * one, and output() reads them back. log() joins the files under bin/logs, and wait_for_log()
 * polls it with occurrences() until a count is reached or time runs out.
 */
#include "shell/support/program_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/platform/engine_sanitizers.hpp"
#include "support/temp_folder.hpp"

namespace tandrel::test {

namespace fs = std::filesystem;

namespace {

// Reads the whole file byte for byte; a file that cannot be opened gives an empty string, not an
// error.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

// Without a temporary folder path nothing is created and ready_ stays false. Each call below
// reuses ec, so ready_ reflects only whether the link or its copy fallback succeeded.
ProgramRun::ProgramRun(XDisplay* display) : display_(display) {
  if (dir_.path().empty()) return;
  std::error_code ec;
  fs::create_directories(dir_.path() / "bin", ec);
  fs::create_directories(dir_.path() / "runtime", ec);
  ::chmod((dir_.path() / "runtime").c_str(), 0700);
  // A link where the file system allows one: the debug program is large.
  fs::create_hard_link(TANDREL_PROGRAM, executable(), ec);
  // A hard link cannot cross file systems, for one; a full copy is made instead, and its error
  // code replaces the link's.
  if (ec) fs::copy_file(TANDREL_PROGRAM, executable(), ec);
  ready_ = !ec;
}

// Built in three layers: the fixed entries, then the sanitizer options, which std::map::merge adds
// only for keys not yet present, then extra, which overrides anything. For example, extra
// {"TANDREL_LOG", "debug"} replaces the default filter.
std::map<std::string, std::string> ProgramRun::environment(const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> env{
      {"DISPLAY", display_ ? display_->name() : ""},
      {"WAYLAND_DISPLAY", ""},
      {"NO_AT_BRIDGE", "1"},
      {"HOME", dir().string()},
      {"XDG_CONFIG_HOME", (dir() / "config").string()},
      {"XDG_DATA_HOME", (dir() / "data").string()},
      {"XDG_STATE_HOME", (dir() / "state").string()},
      {"XDG_RUNTIME_DIR", (dir() / "runtime").string()},
      {"WEBVIEW2_USER_DATA_FOLDER", (dir() / "webview-data").string()},
      {"TANDREL_BLE", "sim"},
      {"TANDREL_LOG", "info,tandrel_app_lib=debug"},
      {"NO_COLOR", "1"},
      // The main page checks for an update at start: never beyond loopback (nothing listens here).
      {"TANDREL_UPDATE_ENDPOINT", "https://127.0.0.1:9/latest.json"},
  };
  env.merge(engine_sanitizer_options());
  for (const auto& [key, value] : extra) env[key] = value;
  return env;
}

std::unique_ptr<ChildProcess> ProgramRun::launch(const std::map<std::string, std::string>& extra) {
  return launch_with_arguments({}, extra);
}

std::unique_ptr<ChildProcess> ProgramRun::launch_with_arguments(const std::vector<std::string>& arguments,
                                                                const std::map<std::string, std::string>& extra) {
  auto child = std::make_unique<ChildProcess>();
  // Pre-increment numbers launches from 1, so the first launch writes output-1.txt, which
  // output(1) reads; a failed start still uses up its number.
  const int n = ++launches_;
  std::vector<std::string> command{executable().string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  if (!child->start(command, environment(extra), -1, (dir() / ("output-" + std::to_string(n) + ".txt")).string())) {
    return nullptr;
  }
  return child;
}

std::string ProgramRun::output(int launch) const {
  return read_all(dir() / ("output-" + std::to_string(launch) + ".txt"));
}

// Takes only files named tandrel.log.* from bin/logs and joins them in name order. A missing logs
// folder sets ec, the loop sees no entries, and the result is empty.
std::string ProgramRun::log() const {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir() / "bin" / "logs", ec)) {
    if (entry.path().filename().string().starts_with("tandrel.log.")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& file : files) text += read_all(file);
  return text;
}

// The do-while checks at least once, even with a zero limit; each round rereads every log file and
// then sleeps 25 ms.
bool ProgramRun::wait_for_log(const std::string& text, int times, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (occurrences(log(), text) >= times) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Counts non-overlapping matches, because each search resumes after the previous match: "aa"
// occurs twice in "aaaa", not three times.
int occurrences(const std::string& haystack, const std::string& text) {
  int count = 0;
  for (auto at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size())) ++count;
  return count;
}

// emplace keeps TANDREL_AUTOMATION as given if extra already sets it. When no session opens, the
// error carries the program log and driver.txt, so a failing test shows both.
std::expected<std::unique_ptr<WebDriver>, std::string> ProgramRun::drive(
    const std::map<std::string, std::string>& extra) const {
  auto env = extra;
  env.emplace("TANDREL_AUTOMATION", "1");
  const auto driver_output = dir() / "driver.txt";
  auto driver = WebDriver::start(environment(env), driver_output.string());
  if (!driver) return std::unexpected(driver.error());
  // A session that does not open tells how far the program got, and what the driver saw.
  if (auto opened = (*driver)->new_session(executable().string()); !opened) {
    return std::unexpected(opened.error() + "\n--- program log:\n" + log() + "\n--- driver:\n" +
                           (std::filesystem::exists(driver_output) ? read_file(driver_output) : ""));
  }
  return driver;
}

}  // namespace tandrel::test
