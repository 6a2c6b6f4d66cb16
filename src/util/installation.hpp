#pragma once
// Whether the running program is an installed one (`make install` or an unpacked package) rather
// than a program run from its build folder.
#include <filesystem>
#include <optional>

namespace tandrel::util {

inline constexpr const char* kDesktopEntryName = "tandrel.desktop";

// The installation prefix of a program whose executable is `exe`: the program counts as installed
// when it lives in <prefix>/bin and <prefix>/share/applications/tandrel.desktop exists beside it.
std::optional<std::filesystem::path> installation_prefix(const std::filesystem::path& exe);

// The same for the running executable.
std::optional<std::filesystem::path> installation_prefix();

// Where an installed program keeps what it writes about itself (logs, crash report, start-up
// error): ${XDG_STATE_HOME:-~/.local/state}/Tandrel. Nothing when there is no home.
std::optional<std::filesystem::path> installed_state_dir();

}  // namespace tandrel::util
