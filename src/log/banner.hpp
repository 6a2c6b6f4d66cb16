#pragma once
// The five lines that open every run in the log.
#include <filesystem>
#include <string>
#include <vector>

namespace tandrel::log {

std::vector<std::string> banner_lines(const std::filesystem::path& log_folder);

// Logs the banner at info under "tandrel_app_lib".
void write_banner(const std::filesystem::path& log_folder);

}  // namespace tandrel::log
