#include "log/log_directory.hpp"

#include <fmt/format.h>

#include <system_error>

#include "util/installation.hpp"
#include "util/paths.hpp"
#include "util/utc_time.hpp"

namespace tandrel::log {
namespace fs = std::filesystem;

fs::path log_directory() {
  fs::path beside = "logs";
  if (auto exe = util::executable_path(); exe && util::installation_prefix(*exe)) {
    // An installed program keeps its logs out of the folder of programs.
    if (auto state = util::installed_state_dir()) {
      fs::path logs = *state / "logs";
      std::error_code ec;
      fs::create_directories(logs, ec);
      if (!ec || fs::is_directory(logs, ec)) return logs;
    }
    return fallback_log_directory().value_or(beside);
  }
  if (auto exe = util::executable_path()) {
    beside = exe->parent_path() / "logs";
    std::error_code ec;
    fs::create_directories(beside, ec);
    if (!ec || fs::is_directory(beside, ec)) return beside;
  }
  return fallback_log_directory().value_or(beside);
}

std::optional<fs::path> fallback_log_directory() {
  if (auto local = util::local_data_dir()) return *local / "Tandrel" / "logs";
  // The private temporary folder is already the program's own ($XDG_RUNTIME_DIR/Tandrel or
  // tandrel-<uid>): its logs go straight in it.
  if (auto temp = util::private_temp_dir()) return *temp / "logs";
  // No home and a temporary folder that someone else controls: never write through the shared
  // one; the caller's folder beside the executable (unwritable, so nothing is kept) is the answer.
  return std::nullopt;
}

std::string daily_log_file_name(std::chrono::system_clock::time_point time) {
  util::UtcDate date = util::utc_date(time);
  return fmt::format("tandrel.log.{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

}  // namespace tandrel::log
