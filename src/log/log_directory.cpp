#include "log/log_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include <system_error>

#include "util/installation.hpp"
#include "util/paths.hpp"
#include "util/utc_time.hpp"

namespace tandrel::log {
namespace fs = std::filesystem;

namespace {

// Nothing of that name, or a regular file (a link to one counts as one).
bool absent_or_regular(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

// Whether files can be made in `folder`, which is created when missing. Only trying tells: a
// read-only mount, a full quota or a folder of another user's refuses them while the folder exists.
// A FIFO, a folder, a socket or a device named as today's file or crash.log would take none of
// the program's own lines either, so it refuses the folder as well.
bool takes_files(const fs::path& folder, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path probe = folder / fmt::format(".write-probe-{}", ::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return absent_or_regular(folder / daily_log_file_name(now)) && absent_or_regular(folder / kCrashLogName);
}

// Where the log goes when `refused` takes no files: the fallback, or the private temporary folder
// when the fallback is `refused` itself (an installed program's usual folder is its fallback).
std::optional<fs::path> second_log_directory(const fs::path& refused) {
  if (auto fallback = fallback_log_directory(); fallback && *fallback != refused) return fallback;
  if (auto temp = private_log_directory(); temp && *temp != refused) return temp;
  return std::nullopt;
}

}  // namespace

LogFolderChoice choose_log_directory(const fs::path& preferred, std::chrono::system_clock::time_point now) {
  if (takes_files(preferred, now)) return {preferred, std::nullopt, true};
  const auto second = second_log_directory(preferred);
  if (!second) return {preferred, preferred, false};
  return {*second, preferred, takes_files(*second, now)};
}

fs::path preferred_log_directory() {
  const auto exe = util::executable_path();
  if (exe && util::installation_prefix(*exe)) {
    // An installed program keeps its logs out of the folder of programs.
    if (auto state = util::installed_state_dir()) return *state / "logs";
  } else if (exe) {
    return exe->parent_path() / "logs";
  }
  return fallback_log_directory().value_or("logs");
}

fs::path log_directory() {
  return choose_log_directory(preferred_log_directory(), std::chrono::system_clock::now()).folder;
}

std::optional<fs::path> fallback_log_directory() {
  if (auto local = util::local_data_dir()) return *local / "Tandrel" / "logs";
  return private_log_directory();
}

std::optional<fs::path> private_log_directory() {
  // The private temporary folder is already the program's own ($XDG_RUNTIME_DIR/Tandrel or
  // tandrel-<uid>): its logs go straight in it.
  if (auto temp = util::private_temp_dir()) return *temp / "logs";
  // A temporary folder that someone else controls: never write through the shared one; the
  // caller's folder beside the executable (unwritable, so nothing is kept) is the answer.
  return std::nullopt;
}

std::string daily_log_file_name(std::chrono::system_clock::time_point time) {
  util::UtcDate date = util::utc_date(time);
  return fmt::format("tandrel.log.{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

}  // namespace tandrel::log
