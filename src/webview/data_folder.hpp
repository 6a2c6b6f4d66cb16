#pragma once
// Where the engine keeps its per-user data (local storage, caches).
#include <filesystem>
#include <optional>

namespace tandrel::webview {

// WEBVIEW2_USER_DATA_FOLDER when set, else ${XDG_DATA_HOME:-~/.local/share}/Tandrel/WebView2.
std::optional<std::filesystem::path> webview_data_dir();

// TANDREL_AUTOMATION=1 lets a WebDriver session control the windows; read once per process.
bool automation_requested();

}  // namespace tandrel::webview
