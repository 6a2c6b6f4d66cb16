#pragma once
// The engine's data folder variable, settled by the process entry before anything else runs.
#include <optional>
#include <string>

namespace tandrel::app {

inline constexpr const char* kWebviewDataVariable = "WEBVIEW2_USER_DATA_FOLDER";

// The value to give the variable, given its current value and that of ProgramData (null when
// unset): nothing while it holds valid UTF-8 or when ProgramData is unset; otherwise
// <ProgramData>/Tandrel/WebView2.
std::optional<std::string> webview_data_folder_to_set(const char* current, const char* program_data);

// Applies the rule above to this process's environment.
void prepare_webview_data_folder();

}  // namespace tandrel::app
