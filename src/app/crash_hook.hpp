#pragma once
// Reports faults: an exception escaping a task (through crash_hook), std::terminate, and the fatal
// signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on any thread. Each report is a "PANIC at"
// log record (not from a signal: formatting and queueing are unsafe there) and crash.log in the log
// folder, replaced each time.
#include <filesystem>
#include <optional>
#include <string_view>

namespace tandrel::app {

struct CrashOptions {
  // Where crash.log goes; by default log_directory(), chosen at every fault.
  std::optional<std::filesystem::path> crash_folder;
};

// Installs the terminate handler and the fatal-signal handlers in front of those installed before,
// loads the stack-trace information and gives the calling thread an alternate signal stack.
void install_crash_handlers(CrashOptions options = {});

// The report alone: the "PANIC at" record and crash.log.
void report_fault(std::string_view message, std::string_view location);

// The process-wide fault handler for task faults: the report, then the fault on standard error.
// `location` is "file:line:column", or "unknown".
void crash_hook(std::string_view message, std::string_view location);

// Gives the calling thread its own alternate signal stack (a stack overflow can only be reported
// from one); threads that run long should call it when they start.
void install_thread_signal_stack();

}  // namespace tandrel::app
