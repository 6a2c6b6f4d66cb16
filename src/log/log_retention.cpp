/*
 * Chooses log files to delete in two passes, first by age and then oldest first until the total
 * fits, and applies that choice to a folder listing. prune_logs gathers each file's name, time and
 * size, passes them to retention_deletions and removes the returned paths, ignoring every error.
 */
#include "log/log_retention.hpp"

#include <algorithm>
#include <system_error>

#include "log/log_directory.hpp"

namespace tandrel::log {
namespace fs = std::filesystem;
using std::chrono::system_clock;

bool counts_as_log_file(const std::string& file_name) {
  // crash.log is checked first because it would otherwise match the ".log" extension.
  if (file_name == kCrashLogName) return false;
  // Daily files need the prefix test, since their extension is the date part rather than ".log".
  if (file_name.starts_with("tandrel.log.")) return true;
  return fs::path(file_name).extension() == ".log";
}

std::vector<fs::path> retention_deletions(const std::vector<RetentionCandidate>& candidates,
                                          system_clock::time_point now, const std::string& protected_name) {
  std::vector<fs::path> deletions;
  std::vector<RetentionCandidate> remaining;
  for (const auto& candidate : candidates) {
    bool is_protected = candidate.path.filename() == protected_name;
    // A modification time in the future has a negative age and is kept.
    if (!is_protected && now - candidate.modified > kLogMaxAge) {
      deletions.push_back(candidate.path);
    } else {
      remaining.push_back(candidate);
    }
  }

  std::uint64_t total = 0;
  for (const auto& candidate : remaining) total += candidate.size;
  if (total <= kLogMaxTotalBytes) return deletions;

  std::stable_sort(remaining.begin(), remaining.end(),
                   [](const auto& a, const auto& b) { return a.modified < b.modified; });
  // With 60 MiB remaining and a 15 MiB oldest file, one deletion leaves 45 MiB, which is under the
  // 50 MiB limit, so the loop stops.
  for (const auto& candidate : remaining) {
    if (total <= kLogMaxTotalBytes) break;
    // The protected file still counts toward the total, so the total can stay above the limit.
    if (candidate.path.filename() == protected_name) continue;
    deletions.push_back(candidate.path);
    total -= std::min(total, candidate.size);
  }
  return deletions;
}

void prune_logs(const fs::path& folder, system_clock::time_point now) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<RetentionCandidate> candidates;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing error ends the scan, but the files gathered so far are still pruned.
    if (ec) break;
    const auto& entry = *it;
    if (!counts_as_log_file(entry.path().filename().string())) continue;
    std::error_code entry_ec;
    auto modified = entry.last_write_time(entry_ec);
    if (entry_ec) continue;
    auto size = entry.file_size(entry_ec);
    if (entry_ec) continue;
    candidates.push_back({entry.path(), std::chrono::file_clock::to_sys(modified), size});
  }
  for (const auto& path : retention_deletions(candidates, now, daily_log_file_name(now))) {
    fs::remove(path, ec);
  }
}

void prune_logs(const fs::path& folder) { prune_logs(folder, system_clock::now()); }

}  // namespace tandrel::log
