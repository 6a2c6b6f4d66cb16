#pragma once
// Handing work to the main thread, the one that runs the default GLib main context.
#include <functional>

namespace tandrel::webview {

// Runs `task` on the main thread. On the thread that owns the default context (the running loop)
// it runs at once; from any other thread it is queued on that context, even while no thread owns
// it yet, so a call made at start-up never runs the task on the calling thread.
void post_to_main(std::function<void()> task);

}  // namespace tandrel::webview
