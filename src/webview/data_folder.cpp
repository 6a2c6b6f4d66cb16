/*
 * Resolves the engine's data folder from environment variables in a fixed order of preference, and
 * reads the automation switch once per process.
 */
#include "webview/data_folder.hpp"

#include <cstdlib>
#include <string_view>

namespace tandrel::webview {

namespace fs = std::filesystem;

std::optional<fs::path> webview_data_dir() {
  // Any non-empty value is taken as given, even a relative path.
  if (const char* folder = std::getenv("WEBVIEW2_USER_DATA_FOLDER"); folder && *folder) {
    return fs::path(folder);
  }
  // The XDG rules ignore relative paths.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && fs::path(data).is_absolute()) {
    return fs::path(data) / "Tandrel" / "WebView2";
  }
  if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute()) {
    return fs::path(home) / ".local" / "share" / "Tandrel" / "WebView2";
  }
  return std::nullopt;
}

bool automation_requested() {
  // The lambda runs once, on the first call; only the exact text "1" enables automation, so "true"
  // or "01" do not.
  static const bool requested = [] {
    const char* value = std::getenv("TANDREL_AUTOMATION");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return requested;
}

}  // namespace tandrel::webview
