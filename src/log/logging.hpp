#pragma once
// Sets up logging at start-up, in this order: choose and create the log folder (falling back when
// it takes no files), prune it, open the daily file behind its writer, build the filter
// (TANDREL_LOG) and the console and file outputs (NO_COLOR), install them for the whole process,
// write the banner and, when the log is not in the usual folder, say where it is.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "log/log_writer.hpp"
#include "util/wall_clock.hpp"

namespace tandrel::log {

struct LoggingOptions {
  // The usual folder (default: preferred_log_directory()); one that takes no files is replaced by
  // the fallback, and the console says so.
  std::optional<std::filesystem::path> log_folder;
  util::WallClock clock = util::system_wall_clock();
  int console_fd = STDOUT_FILENO;
};

class Logging {
 public:
  Logging(std::filesystem::path log_folder, std::shared_ptr<LogWriter> writer);

  const std::filesystem::path& log_folder() const { return log_folder_; }

  // For the end of an orderly run: the writer gets at most a second for what is queued.
  bool stop();

  // For an exit at once: waits at most `max` (200 ms at most) for queued lines to reach the file.
  bool drain(std::chrono::milliseconds max = std::chrono::milliseconds(200));

 private:
  std::filesystem::path log_folder_;
  std::shared_ptr<LogWriter> writer_;
};

Logging install_logging(LoggingOptions options = {});

}  // namespace tandrel::log
