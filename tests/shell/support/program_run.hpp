#pragma once
// One run of the real program for a whole-program test: its own copy of the executable (so the
// log folder and startup-error.txt beside it are private), private configuration, data and runtime
// folders, and the simulator as its Bluetooth backend.
#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/eventually.hpp"
#include "support/platform/child_process.hpp"
#include "support/platform/webdriver.hpp"
#include "support/platform/x_display.hpp"
#include "support/temp_folder.hpp"

namespace tandrel::test {

class ProgramRun {
 public:
  // `display` may be null: the program then runs without one.
  explicit ProgramRun(XDisplay* display);

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path executable() const { return dir_.path() / "bin" / "tandrel"; }
  bool ready() const { return ready_; }

  // The environment every launch gets, plus `extra`.
  std::map<std::string, std::string> environment(const std::map<std::string, std::string>& extra = {}) const;
  // A WebDriver (its output in driver.txt) with a session that has started the program under
  // automation, with `extra` in its environment.
  std::expected<std::unique_ptr<WebDriver>, std::string> drive(
      const std::map<std::string, std::string>& extra = {}) const;

  // Starts a launch; output (standard output and error) goes to output-<n>.txt.
  std::unique_ptr<ChildProcess> launch(const std::map<std::string, std::string>& extra = {});
  // The same, with command-line arguments after the program's name.
  std::unique_ptr<ChildProcess> launch_with_arguments(const std::vector<std::string>& arguments,
                                                      const std::map<std::string, std::string>& extra = {});
  std::string output(int launch) const;

  // Every daily log file's content, oldest first.
  std::string log() const;
  // Waits (bounded) until the log holds `text` `times` times.
  bool wait_for_log(const std::string& text, int times = 1, std::chrono::milliseconds limit = kEventLimit) const;

 private:
  TempFolder dir_;
  XDisplay* display_;
  bool ready_ = false;
  int launches_ = 0;
};

// How often `text` occurs in `haystack`.
int occurrences(const std::string& haystack, const std::string& text);

}  // namespace tandrel::test
