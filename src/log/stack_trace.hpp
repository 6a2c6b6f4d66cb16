#pragma once
// Stack traces through GCC's libbacktrace. Its debug information loads at the first trace, even
// one taken in a signal handler (libbacktrace allocates with mmap only, never malloc): read at
// start, it would stay in memory for the whole ride: several MiB of symbol tables, 24 MiB in all
// where the C library's debug information is installed.
#include <string>

#include "log/crash_report.hpp"

namespace tandrel::log {

// Makes the state the traces share, before any handler may need it: a signal handler never makes
// one.
void make_stack_trace_state();

// One line per frame: "  #3 0x000055d0c0a1b2c4 in tandrel::app::f() at src/app/f.cpp:12". `skip`
// leaves out the innermost frames (the reporting machinery itself).
std::string capture_stack_trace(int skip);

// The same into a fixed buffer, allocation-free and with names left mangled (demangling allocates).
void append_stack_trace_signal_safe(FixedText& out, int skip);

}  // namespace tandrel::log
