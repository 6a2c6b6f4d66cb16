#pragma once
// Records every log line of the process, so tests can check what was logged. One recording
// sink is installed on first use and serves the whole test program.
#include <mutex>
#include <string>
#include <vector>

#include "log/log.hpp"

namespace tandrel::ble::testing {

struct LogRecord {
  log::Level level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  // The recorder, installed on first call; cleared.
  static LogCapture& fresh();

  std::vector<LogRecord> records() const;
  // Messages of one level and target, in order.
  std::vector<std::string> messages(log::Level level, const std::string& target) const;
  void add(LogRecord record);
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace tandrel::ble::testing
