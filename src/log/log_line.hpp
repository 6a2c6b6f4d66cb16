#pragma once
// The layout of a log line, the same on the console and in the file:
//   2026-03-27T08:15:02.123456Z  INFO tandrel_app_lib: message
#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "log/log.hpp"

namespace tandrel::log {

// The level in upper case, right-aligned in five columns.
std::string_view level_label(log::Level level);

// Appends the whole line, line feed included, to `out`.
void append_log_line(fmt::memory_buffer& out, std::chrono::system_clock::time_point time, log::Level level,
                     std::string_view target, fmt::string_view format, fmt::format_args args);
std::string format_log_line(std::chrono::system_clock::time_point time, log::Level level, std::string_view target,
                            std::string_view message);

// The console colours the level unless NO_COLOR holds a non-empty value.
bool console_colour_enabled(const char* no_color_value);

// A finished line cut around its level, with the colour codes between the cuts when `colour` is set;
// joined, they are the console's form of the line.
std::array<std::string_view, 5> console_pieces(std::string_view line, log::Level level, bool colour);

}  // namespace tandrel::log
