#pragma once
// startup-error.txt: what went wrong when the program could not start. Beside the executable, or
// in the state folder of an installed program.
#include <filesystem>
#include <string_view>

namespace tandrel::app {

inline constexpr const char* kStartupErrorFileName = "startup-error.txt";

// Replaces the report in `folder` with `text`; failures are ignored, and anything but a regular
// file in its place is left alone.
void write_startup_error_report(const std::filesystem::path& folder, std::string_view text);

// The same in the executable's folder, or for an installed program in
// ${XDG_STATE_HOME:-~/.local/state}/Tandrel; nothing when that is unknown.
void write_startup_error_report(std::string_view text);

}  // namespace tandrel::app
