/*
 * Builds the text behind the log commands. recent_log_text lists the log folder, keeps regular
 * daily-log files whose names are UTF-8, and picks the most recently written one. last_lines then
 * reads that file backwards in chunks, within a byte budget, and keeps its last lines. The crash
 * log is appended after a separator. copy_recent_logs wraps that text as a JSON string.
 * open_log_folder makes sure the folder exists and hands it to the injected opener. Each call
 * lists the folder again; no state is kept between calls.
 */
#include "commands/settings_logs.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "log/log_directory.hpp"
#include "util/small_file.hpp"
#include "util/utf8.hpp"

namespace tandrel::commands {

namespace fs = std::filesystem;

namespace {

// Enough for 500 long lines; a file with longer ones gives what fits.
constexpr std::size_t kTailBudget = 8u << 20;
// The size of each backward read is 64 KiB. The first read in the file can be shorter, cut to what
// lies before `start` or to what is left of the budget.
constexpr std::size_t kChunk = 64u << 10;
constexpr std::string_view kDailyPrefix = "tandrel.log.";

// The crash log is left out even if its name has the daily prefix, because recent_log_text appends
// it on its own and must not also pick it as the newest daily file.
bool is_daily_log(const std::string& name) { return name.starts_with(kDailyPrefix) && name != log::kCrashLogName; }

// A listed file and its last write time, kept so the list can be sorted newest first.
struct Candidate {
  fs::path path;
  fs::file_time_type modified;
};

}  // namespace

std::string last_lines(const fs::path& file, std::size_t count, std::size_t budget) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // The stream was opened at its end, so tellg gives the file size. A failed tellg gives -1, which
  // is clamped to 0, so nothing is read and the result is empty.
  const auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg()));
  // Reads chunks backwards until the tail holds `count` whole lines, the file's start or the budget.
  std::string tail;
  std::size_t start = size;
  const auto enough = [&] {
    // A final line feed only ends the last line, so it is not counted. Requiring `count` other
    // line feeds means `count` whole lines follow the first, possibly partial, piece. For count 2,
    // "x\na\nb\n" is enough, but "a\nb\n" is not, because "a" may continue further back.
    const std::string_view body(tail.data(), tail.size() - (tail.ends_with('\n') ? 1 : 0));
    return static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) >= count;
  };
  while (start > 0 && size - start < budget && !enough()) {
    // Each read is limited by the chunk size, the bytes left before `start` and the budget left.
    // For a 100 KiB file with the 8 MiB budget, the reads are 64 KiB (start becomes 36 KiB) and
    // then 36 KiB (start becomes 0).
    const std::size_t length = std::min({kChunk, start, budget - (size - start)});
    start -= length;
    std::string chunk(length, '\0');
    in.seekg(static_cast<std::streamoff>(start));
    // A failed read gives the same empty text as a file that cannot be opened.
    if (!in.read(chunk.data(), static_cast<std::streamsize>(length))) return {};
    // Prepending each chunk keeps the tail in file order, so chunk seams never split a character
    // once joined.
    tail.insert(0, chunk);
  }
  // Sound behaviour: what begins before the read part is a partial line, possibly cut inside a
  // character; it is dropped rather than making the whole text unreadable.
  if (start > 0) {
    const auto first_end = tail.find('\n');
    // If the read part holds no line feed at all, it is one partial line and all of it is dropped,
    // which leaves empty text.
    tail.erase(0, first_end == std::string::npos ? tail.size() : first_end + 1);
  }
  // The check covers the whole joined tail. Invalid UTF-8 anywhere empties the result rather than
  // returning it in part.
  if (!util::is_valid_utf8(tail)) return {};

  std::vector<std::string_view> lines;
  std::string_view rest(tail);
  // A last piece without a line feed still counts as a line and gets one appended. A trailing line
  // feed leaves `rest` empty, so no empty extra line is added.
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Only a carriage return directly before a line feed is removed. A last line without a line
    // feed keeps its carriage return.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  // If there are fewer lines than `count`, all of them are kept.
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  std::string text;
  for (std::size_t i = first; i < lines.size(); ++i) {
    text.append(lines[i]);
    text.push_back('\n');
  }
  return text;
}

std::expected<std::string, std::string> recent_log_text(const fs::path& folder) {
  std::error_code ec;
  // The error_code overloads turn listing failures into the error message instead of exceptions.
  fs::directory_iterator listing(folder, ec);
  if (ec) return std::unexpected(fmt::format("Failed to read log dir: {}", ec.message()));
  std::vector<Candidate> candidates;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
    // A failed step ends the listing early; the files gathered so far are still used.
    if (ec) break;
    const auto name = it->path().filename().string();
    if (!is_daily_log(name) || !util::is_valid_utf8(name)) continue;
    // Only files are read: a FIFO or a device of that name would block or never end.
    std::error_code kind_ec;
    if (!it->is_regular_file(kind_ec)) continue;
    std::error_code time_ec;
    const auto modified = it->last_write_time(time_ec);
    // A file whose write time cannot be read is skipped rather than failing the command.
    if (time_ec) continue;
    candidates.push_back({it->path(), modified});
  }
  if (candidates.empty()) return std::unexpected(std::string("No log files found"));
  // Newest first. Files with equal times keep their listing order, which the directory iterator
  // does not define.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });

  // An empty tail (unreadable or not UTF-8) is not an error here, so the text can hold only the
  // crash part.
  std::string text = last_lines(candidates.front().path, kRecentLogLines, kTailBudget);
  // The crash log is read with the same 8 MiB limit. If it is missing or not UTF-8, the daily text
  // is returned alone, with no separator.
  if (auto crash = util::read_small_file(folder / log::kCrashLogName, kTailBudget);
      crash && util::is_valid_utf8(*crash)) {
    text += kCrashLogSeparator;
    text += *crash;
  }
  return text;
}

runtime::Task<CommandResult> open_log_folder(FolderOpener opener) {
  const fs::path folder = log::log_directory();
  std::error_code ignored;
  // A failure to create the folder is ignored here; the opener then reports whatever goes wrong.
  fs::create_directories(folder, ignored);
  // An empty std::function is checked first, because calling it would throw
  // std::bad_function_call.
  if (!opener) co_return std::unexpected(std::string("Failed to open folder: no opener"));
  if (auto opened = opener(folder); !opened) {
    co_return std::unexpected(fmt::format("Failed to open folder: {}", opened.error()));
  }
  co_return nullptr;
}

runtime::Task<CommandResult> copy_recent_logs() {
  auto text = recent_log_text(log::log_directory());
  // The folder errors from recent_log_text reach the caller unchanged; on success the text becomes
  // a JSON string.
  if (!text) co_return std::unexpected(std::move(text.error()));
  co_return nlohmann::ordered_json(std::move(*text));
}

}  // namespace tandrel::commands
