/*
 * Writes the startup-error report. The overload that takes only the text picks the folder from
 * where the executable lives, and the folder overload does the write. An installed program writes
 * to its state folder instead of beside the executable.
 */
#include "app/startup_error_report.hpp"

#include <system_error>

#include "util/installation.hpp"
#include "util/own_file_writing.hpp"
#include "util/paths.hpp"

namespace tandrel::app {

void write_startup_error_report(const std::filesystem::path& folder, std::string_view text) {
  util::replace_own_file((folder / kStartupErrorFileName).c_str(), text);
}

void write_startup_error_report(std::string_view text) {
  auto exe = util::executable_path();
  // Without a known executable path there is no folder to choose, so nothing is written.
  if (!exe) return;
  if (util::installation_prefix(*exe)) {
    // An installed program writes nothing into the folder of programs.
    if (auto state = util::installed_state_dir()) {
      // A failure to create the folder is ignored here. The write that follows is attempted
      // anyway.
      std::error_code ec;
      std::filesystem::create_directories(*state, ec);
      write_startup_error_report(*state, text);
    }
    return;
  }
  // For a program that is not installed, the report goes next to the executable.
  write_startup_error_report(exe->parent_path(), text);
}

}  // namespace tandrel::app
