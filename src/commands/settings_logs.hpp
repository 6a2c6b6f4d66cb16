#pragma once
// The log commands of the settings group: show the log folder in the file browser, and copy the
// most recent log lines with the last crash report.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "commands/command_result.hpp"
#include "runtime/task.hpp"

namespace tandrel::commands {

// Shows a folder in the system's file browser and returns once the opener has; the error is the
// opener's description.
using FolderOpener = std::function<std::expected<void, std::string>(const std::filesystem::path& folder)>;

inline constexpr std::size_t kRecentLogLines = 500;
inline constexpr const char* kCrashLogSeparator = "\n=== CRASH LOG ===\n";

// Creates the program's log folder when missing (a failure is left to the opener) and opens it;
// "Failed to open folder: {}". No command opens a folder it is given.
runtime::Task<CommandResult> open_log_folder(FolderOpener opener);
runtime::Task<CommandResult> copy_recent_logs();

// The recent-log text of `folder`: the last 500 lines of the most recently modified daily file,
// each ending in a line feed, then the separator and crash.log when it reads as UTF-8.
// "Failed to read log dir: {}" or "No log files found".
std::expected<std::string, std::string> recent_log_text(const std::filesystem::path& folder);

// The last `count` lines of `file`, read from its end (at most `budget` bytes), each ending in a
// line feed; a carriage return before a line feed is dropped. A character cut at the start of
// what was read is dropped with the partial line it begins. Empty when the file cannot be read or
// what was read is not UTF-8.
std::string last_lines(const std::filesystem::path& file, std::size_t count, std::size_t budget);

}  // namespace tandrel::commands
