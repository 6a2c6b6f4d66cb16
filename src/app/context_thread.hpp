#pragma once
// Building the application context on a thread of its own with a large stack, as start-up does.
#include <cstddef>
#include <functional>

namespace tandrel::app {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr int kContextFaultExitCode = 101;

// Runs `build` on a new thread named "app-context" with an 8 MiB stack and waits for it. When
// `build` faults, a line says so on standard error and the process ends at once with 101. A
// thread that cannot be created is a fault of the calling thread.
void run_on_context_thread(std::function<void()> build);

}  // namespace tandrel::app
