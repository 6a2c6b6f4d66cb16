/*
 * Decides the value of the engine's data-folder variable and sets it in this process.
 */
#include "app/webview_data_env.hpp"

#include <cstdlib>
#include <filesystem>

#include "util/utf8.hpp"

namespace tandrel::app {

std::optional<std::string> webview_data_folder_to_set(const char* current, const char* program_data) {
  // A value that is already set and valid UTF-8 is kept as it is. For example, an unset variable
  // with ProgramData set to C:\ProgramData gives C:\ProgramData\Tandrel\WebView2.
  if (current != nullptr && util::is_valid_utf8(current)) return std::nullopt;
  if (program_data == nullptr) return std::nullopt;
  return (std::filesystem::path(program_data) / "Tandrel" / "WebView2").string();
}

void prepare_webview_data_folder() {
  auto value = webview_data_folder_to_set(std::getenv(kWebviewDataVariable), std::getenv("ProgramData"));
  // The third argument 1 overwrites a value that is not valid UTF-8.
  if (value) ::setenv(kWebviewDataVariable, value->c_str(), 1);
}

}  // namespace tandrel::app
