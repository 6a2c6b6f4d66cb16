#pragma once
// The desktop entry of an installation names its program by full path, whatever prefix it was
// installed under; the packaged entry says only "Exec=tandrel".
#include <filesystem>
#include <string>
#include <string_view>

namespace tandrel::webview {

inline constexpr const char* kPackageDesktopEntry = "share/applications/tandrel.desktop";

// `entry` with its Exec line (in the [Desktop Entry] group) naming `program`, quoted as the
// desktop entry rules ask when the path holds a space or a reserved character.
std::string desktop_entry_with_exec(std::string_view entry, const std::filesystem::path& program);

}  // namespace tandrel::webview
