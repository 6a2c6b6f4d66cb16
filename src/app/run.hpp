#pragma once
// The start-up sequence of the program, from the crash handler to the window event loop.
namespace tandrel::app {

// Runs the program on the main thread and returns the process's exit code: 0 once the event
// loop has ended or a second launch has been handed to the running instance, and
// kStartupFailureExitCode after a failed start has been reported. The process usually ends
// elsewhere: when the main window is destroyed, or through the interface's exit and restart.
int run();

}  // namespace tandrel::app
