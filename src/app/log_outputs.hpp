#pragma once
// The console and daily-file outputs behind one filter: the sink that logging installs.
#include <memory>

#include "app/log_filter.hpp"
#include "app/log_sink.hpp"
#include "app/log_writer.hpp"
#include "app/wall_clock.hpp"

namespace tandrel::app {

class LogOutputs final : public log::Sink {
 public:
  // `console_fd` receives every passing line (coloured when `colour`), `file` the same line plain.
  LogOutputs(LogFilter filter, int console_fd, bool colour, std::shared_ptr<LogWriter> file, WallClock clock);

  log::Level max_level() const override;
  bool enabled(log::Level level, std::string_view target) const override;
  void write(log::Level level, std::string_view target, fmt::string_view format, fmt::format_args args) const override;
  void flush(std::chrono::milliseconds max) const override;

 private:
  LogFilter filter_;
  int console_fd_;
  bool colour_;
  std::shared_ptr<LogWriter> file_;
  WallClock clock_;
};

}  // namespace tandrel::app
