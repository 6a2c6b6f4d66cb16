#pragma once
// The start-up error dialog: modal, without an owner window, with the error icon and one OK
// button. Without a display the text goes to standard error instead.
#include <string_view>

namespace tandrel::app {

inline constexpr const char* kStartupErrorCaption = "Tandrel \u2014 Startup Error";

// Returns when the user has dismissed the dialog.
void show_error_dialog(std::string_view caption, std::string_view text);

}  // namespace tandrel::app
