/*
 * Finds the per-user folders from XDG variables, falling back to HOME, and creates the private
 * temporary folder. An empty or relative variable counts as unset, so each lookup falls through to
 * the next source.
 */
#include "util/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace tandrel::util {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  // The XDG rules ignore relative paths.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<fs::path> home_relative(const char* relative) {
  // HOME passes the same checks, so an empty or relative HOME gives nothing.
  auto home = env_path("HOME");
  if (!home) return std::nullopt;
  return *home / relative;
}

// Creates `dir` with mode 0700 when missing and accepts it only as a real folder of ours.
bool ensure_private_dir(const fs::path& dir) {
  // EEXIST is accepted because the folder may already exist; the checks below look at what is
  // actually there.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat, not stat, so a link in the folder's place is seen as a link and refused by the S_ISDIR
  // check.
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  // Our own folder with group or other bits set is narrowed to 0700; if that chmod fails, the
  // folder is refused.
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

std::optional<fs::path> executable_path() {
  std::error_code ec;
  // An error or an empty result gives nothing rather than throwing.
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

std::optional<fs::path> roaming_data_dir() {
  if (auto dir = env_path("XDG_CONFIG_HOME")) return dir;
  return home_relative(".config");
}

std::optional<fs::path> local_data_dir() {
  if (auto dir = env_path("XDG_STATE_HOME")) return dir;
  return home_relative(".local/state");
}

std::optional<fs::path> private_temp_dir() {
  fs::path dir;
  if (auto runtime = env_path("XDG_RUNTIME_DIR")) {
    dir = *runtime / "Tandrel";
  } else {
    std::error_code ec;
    auto temp = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    // The uid in the name, as in tandrel-1000, gives each user sharing the temporary folder a
    // folder of their own.
    dir = temp / ("tandrel-" + std::to_string(::getuid()));
  }
  if (!ensure_private_dir(dir)) return std::nullopt;
  return dir;
}

}  // namespace tandrel::util
