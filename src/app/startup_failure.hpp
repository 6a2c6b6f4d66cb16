#pragma once
// What happens when the windows cannot be started: the same text in the log, in
// startup-error.txt beside the executable and in a dialog.
#include <functional>
#include <string>
#include <string_view>

namespace tandrel::app {

// The process ends with this code after a failed start has been reported.
inline constexpr int kStartupFailureExitCode = 1;

// "Tandrel failed to start:\n\n{error}"
std::string startup_failure_text(std::string_view error);

// Logs `text` at error, writes the report, then shows it with `show` (which returns once the
// user has dismissed it).
void report_startup_failure(std::string_view text, const std::function<void(std::string_view)>& show);

}  // namespace tandrel::app
