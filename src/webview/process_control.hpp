#pragma once
// Ending and restarting the process on behalf of the interface.
#include <expected>
#include <string>

namespace tandrel::webview {

// Replaces the process image with a fresh start of the same executable and arguments. Every
// descriptor we open is close-on-exec, so the new image inherits no lock or listening socket.
// Returns only on failure.
std::expected<void, std::string> restart_process();

[[noreturn]] void exit_process(int code);

}  // namespace tandrel::webview
