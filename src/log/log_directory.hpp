#pragma once
// The log folder and the names of what lives in it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tandrel::log {

inline constexpr const char* kCrashLogName = "crash.log";

// An installed program (see util/installation.hpp): ${XDG_STATE_HOME:-~/.local/state}/Tandrel/logs.
// Else `logs` beside the executable when that folder exists or can be created; else the fallback
// below. Only the first choice is created here.
std::filesystem::path log_directory();

// <local data>/Tandrel/logs; else `logs` in the program's private temporary folder; nothing when
// neither can be had.
std::optional<std::filesystem::path> fallback_log_directory();

// "tandrel.log.YYYY-MM-DD" for the UTC day of `time`.
std::string daily_log_file_name(std::chrono::system_clock::time_point time);

}  // namespace tandrel::log
