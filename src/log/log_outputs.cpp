/*
 * Adapts the writer to the Sink interface: filter questions go to the LogFilter, while write
 * stamps the line with the injected clock on the calling thread before queueing it.
 */
#include "log/log_outputs.hpp"

#include "log/log_line.hpp"

namespace tandrel::log {

LogOutputs::LogOutputs(LogFilter filter, std::shared_ptr<LogWriter> writer, util::WallClock clock)
    : filter_(std::move(filter)), writer_(std::move(writer)), clock_(std::move(clock)) {}

log::Level LogOutputs::max_level() const { return filter_.max_level(); }

bool LogOutputs::enabled(log::Level level, std::string_view target) const { return filter_.enabled(level, target); }

void LogOutputs::write(log::Level level, std::string_view target, fmt::string_view format,
                       fmt::format_args args) const {
  fmt::memory_buffer line;
  append_log_line(line, clock_(), level, target, format, args);
  // A false from try_push, meaning a full or stopped queue, drops the line silently.
  writer_->try_push(std::string(line.data(), line.size()), level);
}

void LogOutputs::flush(std::chrono::milliseconds max) const { writer_->drain(max); }

}  // namespace tandrel::log
