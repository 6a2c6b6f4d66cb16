#include "app/log_outputs.hpp"

#include <unistd.h>

#include "app/log_line.hpp"

namespace tandrel::app {

LogOutputs::LogOutputs(LogFilter filter, int console_fd, bool colour, std::shared_ptr<LogWriter> file,
                       WallClock clock)
    : filter_(std::move(filter)), console_fd_(console_fd), colour_(colour), file_(std::move(file)),
      clock_(std::move(clock)) {}

log::Level LogOutputs::max_level() const { return filter_.max_level(); }

bool LogOutputs::enabled(log::Level level, std::string_view target) const { return filter_.enabled(level, target); }

void LogOutputs::write(log::Level level, std::string_view target, fmt::string_view format,
                       fmt::format_args args) const {
  fmt::memory_buffer line;
  append_log_line(line, clock_(), level, target, format, args);
  std::string_view text(line.data(), line.size());

  if (console_fd_ >= 0) {
    // One write per line, so lines of different threads never interleave.
    fmt::memory_buffer coloured;
    std::string_view console = text;
    if (colour_) {
      for (auto piece : console_pieces(text, level, true)) coloured.append(piece.data(), piece.data() + piece.size());
      console = std::string_view(coloured.data(), coloured.size());
    }
    // A console that is gone or full is not worth a retry: the file keeps the line.
    [[maybe_unused]] auto written = ::write(console_fd_, console.data(), console.size());
  }
  if (file_) file_->try_push(std::string(text));
}

void LogOutputs::flush(std::chrono::milliseconds max) const {
  if (file_) file_->drain(max);
}

}  // namespace tandrel::app
