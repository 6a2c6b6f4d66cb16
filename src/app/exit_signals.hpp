#pragma once
// SIGTERM and SIGINT end the program as closing its main window does, after the exit step.
#include "log/logging.hpp"

namespace tandrel::app {

// Call on the main thread before its event loop runs; the signals are served by that loop.
void end_on_signals(log::Logging& logging);

}  // namespace tandrel::app
