#pragma once
// The logging facade. Every part of the program logs through these macros:
//
//   LOG_INFO(kTarget, "Gear {} -> {}", from, to);
//
// The target is the module path as text ("tandrel_app_lib::bridge::gearbox"). A record more
// verbose than the filter's most verbose level is dropped before its arguments are formatted.
#include <atomic>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tandrel::log {

enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

namespace detail {
// The most verbose level any filter directive allows; Off until logging is installed.
extern std::atomic<int> max_level;
bool target_enabled(Level level, std::string_view target);
void dispatch(Level level, std::string_view target, std::string message, const char* file, int line);
// Formats straight into the line, so a passing record is formatted once.
void vdispatch(Level level, std::string_view target, fmt::string_view format, fmt::format_args args);

template <typename... Args>
void record(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  vdispatch(level, target, static_cast<fmt::string_view>(format), fmt::make_format_args(args...));
}
}  // namespace detail

inline bool enabled(Level level, std::string_view target) {
  return static_cast<int>(level) <= detail::max_level.load(std::memory_order_relaxed) &&
         detail::target_enabled(level, target);
}

}  // namespace tandrel::log

#define TANDREL_LOG(level, target, ...)                                                                             \
  do {                                                                                                              \
    if (::tandrel::log::enabled((level), (target))) ::tandrel::log::detail::record((level), (target), __VA_ARGS__); \
  } while (0)

#define LOG_ERROR(target, ...) TANDREL_LOG(::tandrel::log::Level::Error, target, __VA_ARGS__)
#define LOG_WARN(target, ...) TANDREL_LOG(::tandrel::log::Level::Warn, target, __VA_ARGS__)
#define LOG_INFO(target, ...) TANDREL_LOG(::tandrel::log::Level::Info, target, __VA_ARGS__)
#define LOG_DEBUG(target, ...) TANDREL_LOG(::tandrel::log::Level::Debug, target, __VA_ARGS__)
#define LOG_TRACE(target, ...) TANDREL_LOG(::tandrel::log::Level::Trace, target, __VA_ARGS__)
