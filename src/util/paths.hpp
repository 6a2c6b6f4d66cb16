#pragma once
// Where the program finds its own folders on Linux.
#include <filesystem>
#include <optional>

namespace tandrel::util {

// The running executable, from /proc/self/exe.
std::optional<std::filesystem::path> executable_path();

// Roaming application data: ${XDG_CONFIG_HOME:-~/.config}.
std::optional<std::filesystem::path> roaming_data_dir();

// Local application data: ${XDG_STATE_HOME:-~/.local/state}.
std::optional<std::filesystem::path> local_data_dir();

// The per-user temporary folder: $XDG_RUNTIME_DIR/Tandrel, else <temp>/tandrel-<uid>. Created with
// mode 0700; refused (nullopt) when it exists as anything but a folder owned by this user, so no
// other user can plant links in it.
std::optional<std::filesystem::path> private_temp_dir();

}  // namespace tandrel::util
