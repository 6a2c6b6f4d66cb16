/*
 * Decides whether the program is installed from where its executable sits and whether the desktop
 * entry exists under that prefix.
 */
#include "util/installation.hpp"

#include <system_error>

#include "util/paths.hpp"

namespace tandrel::util {
namespace fs = std::filesystem;

std::optional<fs::path> installation_prefix(const fs::path& exe) {
  const fs::path bin = exe.parent_path();
  // /usr/local/bin/tandrel gives the prefix /usr/local; an executable outside a folder named bin
  // is never taken as installed.
  if (bin.filename() != "bin") return std::nullopt;
  const fs::path prefix = bin.parent_path();
  std::error_code ec;
  // An error such as an unreadable folder is reported through ec and counts as not installed,
  // instead of throwing.
  if (!fs::is_regular_file(prefix / "share" / "applications" / kDesktopEntryName, ec)) return std::nullopt;
  return prefix;
}

std::optional<fs::path> installation_prefix() {
  auto exe = executable_path();
  if (!exe) return std::nullopt;
  return installation_prefix(*exe);
}

// Only builds the path; the folder is not created here.
std::optional<fs::path> installed_state_dir() {
  auto state = local_data_dir();
  if (!state) return std::nullopt;
  return *state / "Tandrel";
}

}  // namespace tandrel::util
