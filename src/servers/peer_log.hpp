#pragma once
// The log lines a peer can cause (its connection, its bytes), held to 5 of a kind per 10 s so that
// no peer can fill the disk: one per server run, shared by everything that serves its peers. Lines
// that pass read exactly as they would through LOG_*; what is held back is summed up in one line
// (see log/line_limiter.hpp) when its window ends, by a timer on the server's clock, or at once when
// the log is closed, which its last owner's letting go does too. A peer that reconnects gets no
// fresh allowance.
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <asio/any_io_executor.hpp>

#include "log/line_limiter.hpp"
#include "log/log.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/clock.hpp"

namespace tandrel::servers {

class PeerLog : public std::enable_shared_from_this<PeerLog> {
 public:
  // The summaries' timers run on `executor` and sleep on `clock`.
  static std::shared_ptr<PeerLog> create(asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock);
  ~PeerLog();
  PeerLog(const PeerLog&) = delete;
  PeerLog& operator=(const PeerLog&) = delete;

  template <typename... Args>
  void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    write(log::Level::Warn, target, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    write(log::Level::Info, target, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    write(log::Level::Debug, target, format, std::forward<Args>(args)...);
  }

  // Logs the summaries of the windows that have ended.
  void summarise_ended();

  // Logs every summary still held and ends the summaries' timers, so that an executor about to
  // stop has nothing left waiting on it. What is held back after it is summed up when the log goes.
  void close();

 private:
  PeerLog(asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock);

  // A line the filter drops is not counted either.
  template <typename... Args>
  void write(log::Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!log::enabled(level, target)) return;
    const auto text = static_cast<fmt::string_view>(format);
    if (!admit({level, target, std::string_view(text.data(), text.size())})) return;
    log::detail::record(level, target, format, std::forward<Args>(args)...);
  }

  // Whether the line passes; logs the kind's ended summary first and arms its next one.
  bool admit(const log::LineKind& kind);

  asio::any_io_executor executor_;
  std::shared_ptr<runtime::Clock> clock_;
  runtime::CancellationToken closed_;
  std::mutex mutex_;  // guards limiter_
  log::LineLimiter limiter_;
};

// A warning that a peer's request causes on some paths and the server's own work on others:
// through the server's peer log when one is given, else straight to the log.
template <typename... Args>
void warn_to(PeerLog* lines, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (lines) {
    lines->warn(target, format, std::forward<Args>(args)...);
  } else {
    LOG_WARN(target, format, std::forward<Args>(args)...);
  }
}

}  // namespace tandrel::servers
