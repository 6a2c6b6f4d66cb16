#pragma once
// What the program does on its way out, whichever way it leaves (main window closed, the
// interface's exit or restart, SIGTERM or SIGINT, the event loop's end): set once at start-up.
#include <functional>

namespace tandrel::app {

void set_exit_step(std::function<void()> step);
// Runs the step the first time it is called; any later call, from whatever thread, does nothing.
void run_exit_step();

}  // namespace tandrel::app
