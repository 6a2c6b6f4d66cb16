#pragma once
// Keeps the log folder small: files older than seven days go, then the oldest until 50 MiB remain.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tandrel::log {

inline constexpr std::chrono::seconds kLogMaxAge{604'800};
inline constexpr std::uint64_t kLogMaxTotalBytes = 52'428'800;

struct RetentionCandidate {
  std::filesystem::path path;
  std::chrono::system_clock::time_point modified;
  std::uint64_t size = 0;
};

// Daily files ("tandrel.log.*") and any "*.log" except crash.log.
bool counts_as_log_file(const std::string& file_name);

// The entries to delete, in deletion order, given the candidates in listing order. The file named
// `protected_name` (today's daily file, which a running instance may be writing) is never chosen.
std::vector<std::filesystem::path> retention_deletions(const std::vector<RetentionCandidate>& candidates,
                                                       std::chrono::system_clock::time_point now,
                                                       const std::string& protected_name);

// Lists `folder`, deletes what `retention_deletions` chooses; every failure is ignored.
void prune_logs(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);
void prune_logs(const std::filesystem::path& folder);

}  // namespace tandrel::log
