/*
 * Implements the process-wide log recorder: a sink formats each enabled line and adds it to the
 * LogCapture. The capture's record list is guarded by a mutex, so lines from any thread can arrive
 * while tests read or take them.
 */
#include "support/log_capture.hpp"

#include <memory>
#include <utility>

#include "log/log_sink.hpp"

namespace tandrel::test {

namespace {

class RecordingSink final : public log::Sink {
 public:
  explicit RecordingSink(LogCapture& capture) : capture_(capture) {}
  log::Level max_level() const override { return log::Level::Trace; }
  // max_level reports Trace, while enabled leaves the per-line choice to the capture's threshold,
  // which tests can change at run time.
  bool enabled(log::Level level, std::string_view) const override { return capture_.records(level); }
  void write(log::Level level, std::string_view target, fmt::string_view format, fmt::format_args args) const override {
    capture_.add({level, std::string(target), fmt::vformat(format, args)});
  }
  void flush(std::chrono::milliseconds) const override {}

 private:
  LogCapture& capture_;
};

}  // namespace

LogCapture& LogCapture::installed() {
  // Function-local static initialization installs the sink exactly once, even with concurrent
  // first calls. The capture is never deleted because the sink keeps a reference to it.
  static LogCapture* capture = [] {
    auto* c = new LogCapture();
    log::install_sink(std::make_unique<RecordingSink>(*c));
    return c;
  }();
  return *capture;
}

LogCapture& LogCapture::fresh() {
  LogCapture& capture = installed();
  capture.clear();
  capture.record_from(log::Level::Trace);
  return capture;
}

std::vector<LogRecord> LogCapture::records() const {
  const std::lock_guard lock(mutex_);
  // Returns a copy, so the caller reads it without holding the lock.
  return records_;
}

std::vector<std::string> LogCapture::messages(log::Level level, const std::string& target) const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_) {
    if (r.level == level && r.target == target) out.push_back(r.message);
  }
  return out;
}

std::vector<LogRecord> LogCapture::take() {
  const std::lock_guard lock(mutex_);
  // Moving the list out and leaving it empty under one lock means no line can land between the
  // read and the clear.
  return std::exchange(records_, {});
}

void LogCapture::add(LogRecord record) {
  const std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

void LogCapture::clear() {
  const std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace tandrel::test
