#pragma once
// Ending and restarting the process on behalf of the interface.
#include <expected>
#include <string>
#include <string_view>

namespace tandrel::webview {

// What a restart runs, given the target of /proc/self/exe: the running image itself, unless an
// update has replaced the file it was started from (the link then reads "<path> (deleted)" and
// <path> holds the new program).
std::string restart_executable(std::string_view exe_link, bool replacement_exists);

// Replaces the process image with a fresh start of the same executable and arguments. Every
// descriptor we open is close-on-exec, so the new image inherits no lock or listening socket.
// Returns only on failure.
std::expected<void, std::string> restart_process();

[[noreturn]] void exit_process(int code);

}  // namespace tandrel::webview
