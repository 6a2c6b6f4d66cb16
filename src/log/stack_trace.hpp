#pragma once
// Stack traces through GCC's libbacktrace. prepare_stack_trace() loads the debug information up
// front, so that a trace taken later, even in a signal handler, only reads what is already loaded.
#include <string>

#include "log/crash_report.hpp"

namespace tandrel::log {

void prepare_stack_trace();
// The same on a thread of its own, so start-up does not wait for the debug information (reading
// it is most of the time before the first window). The state is made here and now: a signal
// handler never makes one. A trace taken before the thread is done loads what it needs itself.
void prepare_stack_trace_in_background();

// One line per frame: "  #3 0x000055d0c0a1b2c4 in tandrel::app::f() at src/app/f.cpp:12". `skip`
// leaves out the innermost frames (the reporting machinery itself).
std::string capture_stack_trace(int skip);

// The same into a fixed buffer, allocation-free and with names left mangled (demangling allocates).
void append_stack_trace_signal_safe(FixedText& out, int skip);

}  // namespace tandrel::log
