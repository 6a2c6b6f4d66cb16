#pragma once
// Showing a folder in the desktop's file browser.
#include <expected>
#include <filesystem>
#include <string>

namespace tandrel::app {

// Hands `folder` to the system's default opener for folders and returns once it has; the error is
// the opener's description.
std::expected<void, std::string> open_folder_with_system(const std::filesystem::path& folder);

}  // namespace tandrel::app
