#pragma once
// Keeps every record that reaches the process's log sink. Installed once for the whole test
// program: a sink stays for the rest of the process, so every test that checks log lines shares it.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "log/log_sink.hpp"

namespace tandrel::test {

class CapturedLog final : public tandrel::log::Sink {
 public:
  struct Record {
    tandrel::log::Level level;
    std::string target;
    std::string text;
    bool operator==(const Record&) const = default;
  };

  static CapturedLog& installed() {
    static CapturedLog* sink = [] {
      auto owned = std::make_unique<CapturedLog>();
      auto* raw = owned.get();
      tandrel::log::install_sink(std::move(owned));
      return raw;
    }();
    return *sink;
  }

  std::vector<Record> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(records_, {});
  }

  tandrel::log::Level max_level() const override { return tandrel::log::Level::Trace; }
  bool enabled(tandrel::log::Level, std::string_view) const override { return true; }
  void write(tandrel::log::Level level, std::string_view target, fmt::string_view format,
             fmt::format_args args) const override {
    std::lock_guard lock(mutex_);
    records_.push_back({level, std::string(target), fmt::vformat(format, args)});
  }
  void flush(std::chrono::milliseconds) const override {}

 private:
  mutable std::mutex mutex_;
  mutable std::vector<Record> records_;
};

}  // namespace tandrel::test
