#pragma once
// The console and daily-file outputs behind one filter: the sink that logging installs. The calling
// thread formats the line; the writer thread puts it on the console and in the file.
#include <memory>

#include "log/log_filter.hpp"
#include "log/log_sink.hpp"
#include "log/log_writer.hpp"
#include "util/wall_clock.hpp"

namespace tandrel::log {

class LogOutputs final : public log::Sink {
 public:
  LogOutputs(LogFilter filter, std::shared_ptr<LogWriter> writer, util::WallClock clock);

  log::Level max_level() const override;
  bool enabled(log::Level level, std::string_view target) const override;
  void write(log::Level level, std::string_view target, fmt::string_view format, fmt::format_args args) const override;
  void flush(std::chrono::milliseconds max) const override;

 private:
  LogFilter filter_;
  std::shared_ptr<LogWriter> writer_;
  util::WallClock clock_;
};

}  // namespace tandrel::log
