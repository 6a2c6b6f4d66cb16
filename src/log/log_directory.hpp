#pragma once
// The log folder and the names of what lives in it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tandrel::log {

inline constexpr const char* kCrashLogName = "crash.log";

// Where the log goes, and whether that is the usual place.
struct LogFolderChoice {
  std::filesystem::path folder;
  std::optional<std::filesystem::path> refused;  // the usual folder, when files cannot be made in it
  bool writable = true;                          // false: the second folder takes no files either
};

// `preferred` when files can be made in it (created when missing; a file is made there and removed
// again, since a folder that exists may still refuse them) and what stands at the names of the
// daily file of `now` and of crash.log is nothing or a regular file. Else the fallback below, or
// the private folder below when the fallback is `preferred` itself; `preferred` when there is no
// other folder.
LogFolderChoice choose_log_directory(const std::filesystem::path& preferred,
                                     std::chrono::system_clock::time_point now);

// The usual folder: for an installed program (see util/installation.hpp)
// ${XDG_STATE_HOME:-~/.local/state}/Tandrel/logs, else `logs` beside the executable; the fallback
// below when neither can be named.
std::filesystem::path preferred_log_directory();

// choose_log_directory(preferred_log_directory(), now).folder
std::filesystem::path log_directory();

// <local data>/Tandrel/logs; else private_log_directory().
std::optional<std::filesystem::path> fallback_log_directory();

// `logs` in the program's private temporary folder (util/paths.hpp); nothing when it cannot be had.
std::optional<std::filesystem::path> private_log_directory();

// "tandrel.log.YYYY-MM-DD" for the UTC day of `time`.
std::string daily_log_file_name(std::chrono::system_clock::time_point time);

}  // namespace tandrel::log
