#pragma once
// Records every log line of the process, so tests can check what was logged. One recording sink
// is installed on first use and serves the whole test program: a sink stays for the rest of the
// process.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "log/log.hpp"

namespace tandrel::test {

struct LogRecord {
  log::Level level;
  std::string target;
  std::string message;
  bool operator==(const LogRecord&) const = default;
};

class LogCapture {
 public:
  // The recorder, installed on first call.
  static LogCapture& installed();
  // The recorder, cleared.
  static LogCapture& fresh();

  std::vector<LogRecord> records() const;
  // Everything recorded so far; the recorder starts empty again.
  std::vector<LogRecord> take();
  // Messages of one level and target, in order.
  std::vector<std::string> messages(log::Level level, const std::string& target) const;
  void add(LogRecord record);
  void clear();
  // Records only lines of `level` and above (a long run that would otherwise format every trace
  // line); fresh() records everything again.
  void record_from(log::Level level) { most_verbose_.store(static_cast<int>(level)); }
  bool records(log::Level level) const { return static_cast<int>(level) <= most_verbose_.load(); }

 private:
  std::atomic<int> most_verbose_{static_cast<int>(log::Level::Trace)};
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace tandrel::test
