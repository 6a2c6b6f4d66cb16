/*
 * Builds the process-wide logging in install_logging and returns a Logging handle that holds the
 * chosen folder and shares the writer with the installed sink. The folder is chosen and pruned
 * before the writer opens in it. The folder warnings are logged only after the sink is installed.
 * stop and drain only forward to the shared writer, with a fixed or a capped time limit.
 */
#include "log/logging.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "log/banner.hpp"
#include "log/log_directory.hpp"
#include "log/log_filter.hpp"
#include "log/log_line.hpp"
#include "log/log_outputs.hpp"
#include "log/log_retention.hpp"

namespace tandrel::log {
namespace fs = std::filesystem;

namespace {
// Upper bound for drain: drain(5 s) waits 200 ms, while drain(50 ms) keeps its 50 ms.
constexpr auto kMaxDrain = std::chrono::milliseconds(200);
}

Logging::Logging(fs::path log_folder, std::shared_ptr<LogWriter> writer)
    : log_folder_(std::move(log_folder)), writer_(std::move(writer)) {}

// The writer's own result is returned unchanged.
bool Logging::stop() { return writer_->stop(std::chrono::seconds(1)); }

bool Logging::drain(std::chrono::milliseconds max) { return writer_->drain(std::min(max, kMaxDrain)); }

Logging install_logging(LoggingOptions options) {
  const auto now = options.clock();
  // An explicit folder in the options wins over preferred_log_directory(); the same `now` is then
  // used for pruning.
  const LogFolderChoice choice =
      choose_log_directory(options.log_folder ? *options.log_folder : preferred_log_directory(), now);
  fs::path folder = choice.folder;

  prune_logs(folder, now);
  // Read once: changing the environment later has no effect.
  ConsoleOutput console{options.console_fd, console_colour_enabled(std::getenv("NO_COLOR"))};
  auto writer = std::make_shared<LogWriter>(folder, options.clock, console);

  auto filter = LogFilter::from_variable(std::getenv(kLogFilterVariable));
  log::install_sink(std::make_unique<LogOutputs>(std::move(filter), writer, options.clock));

  write_banner(folder);
  // Said once, on the console too, so whoever looks for the log in the usual place finds out why
  // it is not there.
  if (choice.refused && choice.writable) {
    LOG_WARN("tandrel_app_lib", "Cannot write into the log folder {}; the log goes to {}", choice.refused->string(),
             folder.string());
  } else if (choice.refused && folder == *choice.refused) {
    LOG_WARN("tandrel_app_lib", "Cannot write into the log folder {}; the log goes to the console only",
             choice.refused->string());
  } else if (choice.refused) {
    LOG_WARN("tandrel_app_lib", "Cannot write into the log folder {} nor into {}; the log goes to the console only",
             choice.refused->string(), folder.string());
  }
  // The writer is shared with the sink, so it lives as long as either of them holds it.
  return Logging(std::move(folder), std::move(writer));
}

}  // namespace tandrel::log
