#pragma once
// Handing work to the main thread, the one that runs the default GLib main context.
#include <functional>

namespace tandrel::webview {

// Runs `task` on the main thread (the default GLib main context), from any thread.
void post_to_main(std::function<void()> task);

}  // namespace tandrel::webview
