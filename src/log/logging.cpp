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
constexpr auto kMaxDrain = std::chrono::milliseconds(200);
}

Logging::Logging(fs::path log_folder, std::shared_ptr<LogWriter> writer)
    : log_folder_(std::move(log_folder)), writer_(std::move(writer)) {}

bool Logging::stop() { return writer_->stop(std::chrono::seconds(1)); }

bool Logging::drain(std::chrono::milliseconds max) { return writer_->drain(std::min(max, kMaxDrain)); }

Logging install_logging(LoggingOptions options) {
  fs::path folder = options.log_folder ? *options.log_folder : log_directory();
  std::error_code ec;
  fs::create_directories(folder, ec);

  prune_logs(folder, options.clock());
  // Read once: changing the environment later has no effect.
  ConsoleOutput console{options.console_fd, console_colour_enabled(std::getenv("NO_COLOR"))};
  auto writer = std::make_shared<LogWriter>(folder, options.clock, console);

  auto filter = LogFilter::from_variable(std::getenv(kLogFilterVariable));
  log::install_sink(std::make_unique<LogOutputs>(std::move(filter), writer, options.clock));

  write_banner(folder);
  return Logging(std::move(folder), std::move(writer));
}

}  // namespace tandrel::log
