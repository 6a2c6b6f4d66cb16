#pragma once
// The fatal-signal half of the crash handler (internal to crash_hook.cpp).
#include <string>

namespace tandrel::app {

// Handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that write `crash_log_path`, then hand
// the signal to the handler installed before or, when there was none, report on standard error
// and die by the signal's default action.
void install_fatal_signal_handlers(const std::string& crash_log_path);

// The next SIGABRT comes from a fault already reported (std::terminate ends in abort()): keep its
// crash.log.
void mark_abort_reported();

}  // namespace tandrel::app
