#pragma once
// Putting a verified package's files in place under an installation prefix: each file written
// beside its target, synced, then renamed over it, the program last, so a failure before the
// renames changes nothing and a running program is never replaced by a half-written file.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "webview/update_package.hpp"

namespace tandrel::webview {

inline constexpr const char* kNotSupportedForInstallation = "not supported for this installation";

// Ok when every target folder under `prefix` exists or can be created by this user and the
// program's folder is writable; else an error naming kNotSupportedForInstallation.
std::expected<void, std::string> check_installation_writable(const std::filesystem::path& prefix,
                                                             const std::vector<std::string>& relative_paths);

std::expected<void, std::string> install_package_files(const std::filesystem::path& prefix,
                                                       const std::vector<PackageFile>& files);

}  // namespace tandrel::webview
