#include "app/log_directory.hpp"

#include <fmt/format.h>

#include <system_error>

#include "app/paths.hpp"
#include "app/utc_time.hpp"

namespace tandrel::app {
namespace fs = std::filesystem;

fs::path log_directory() {
  fs::path beside = "logs";
  if (auto exe = executable_path()) {
    beside = exe->parent_path() / "logs";
    std::error_code ec;
    fs::create_directories(beside, ec);
    if (!ec || fs::is_directory(beside, ec)) return beside;
  }
  if (auto local = local_data_dir()) return *local / "Tandrel" / "logs";
  if (auto temp = private_temp_dir()) return *temp / "Tandrel" / "logs";
  // No home and a temporary folder that someone else controls: never write through the shared
  // one; the folder beside the executable (unwritable, so nothing is kept) is the safe answer.
  return beside;
}

std::string daily_log_file_name(std::chrono::system_clock::time_point time) {
  UtcDate date = utc_date(time);
  return fmt::format("tandrel.log.{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

}  // namespace tandrel::app
