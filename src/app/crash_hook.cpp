/*
 * Builds crash reports for task faults and std::terminate: a "PANIC at" log record with a
 * backtrace, plus a fresh crash.log. install_crash_handlers stores the options under
 * options_mutex, installs the fatal-signal handlers with the crash path fixed at that moment, and
 * puts its terminate handler in front of the earlier one. Later reports read the same options
 * under the same mutex. Without a configured folder, log_directory() is asked again at each fault.
 */
#include "app/crash_hook.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "app/fatal_signals.hpp"
#include "log/crash_report.hpp"
#include "log/log.hpp"
#include "log/log_directory.hpp"
#include "log/log_sink.hpp"
#include "log/stack_trace.hpp"
#include "util/own_file_writing.hpp"
#include "util/utc_time.hpp"

namespace tandrel::app {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSignalStackSize = 256 * 1024;
// A fault that ends the process gives the log writer this long to save the report's record.
constexpr auto kFatalDrain = std::chrono::milliseconds(200);

std::mutex options_mutex;
CrashOptions crash_options;
std::terminate_handler previous_terminate = nullptr;

// The folder is copied out under the lock, and log_directory() is then called with the lock
// released.
fs::path crash_folder() {
  {
    std::lock_guard lock(options_mutex);
    if (crash_options.crash_folder) return *crash_options.crash_folder;
  }
  return log::log_directory();
}

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string build_and_write_report(std::string_view message, std::string_view location, int skip) {
  // skip + 1 also drops this function's own frame, so the trace starts at the caller's caller.
  std::string backtrace = log::capture_stack_trace(skip + 1);
  LOG_ERROR("tandrel_app_lib", "PANIC at {}: {}\n{}", location, message, backtrace);

  // If formatting the time throws, `time` stays empty and the report is still written without it.
  std::string time;
  try {
    time = util::rfc3339_trimmed(std::chrono::system_clock::now());
  } catch (...) {
  }
  std::string report = log::crash_report_text(time, message, location, backtrace);
  util::replace_own_file((crash_folder() / log::kCrashLogName).c_str(), report);
  return report;
}

std::string current_exception_message() {
  auto current = std::current_exception();
  // There is no current exception when std::terminate is called directly rather than by an
  // escaping exception.
  if (!current) return "terminate called without an active exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text;
  } catch (...) {
  }
  return std::string(log::kUnknownPanic);
}

[[noreturn]] void on_terminate() {
  try {
    // The next step is to mark the abort as reported before writing. Then the SIGABRT that abort()
    // raises afterwards leaves this crash.log in place instead of replacing it with a signal
    // report.
    mark_abort_reported();
    build_and_write_report(current_exception_message(), log::kUnknownLocation, 1);
    log::flush(kFatalDrain);
  } catch (...) {
  }
  // The handler before ours (libstdc++'s prints the exception) ends in abort().
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

void report_fault(std::string_view message, std::string_view location) {
  try {
    build_and_write_report(message, location, 1);
  } catch (...) {
  }
}

void crash_hook(std::string_view message, std::string_view location) {
  std::string report;
  // If building the report throws, `report` stays empty and the bare message goes to standard
  // error instead.
  try {
    report = build_and_write_report(message, location, 1);
  } catch (...) {
  }
  write_stderr(report.empty() ? message : std::string_view(report));
}

void install_thread_signal_stack() {
  stack_t current{};
  // A thread that already has an enabled alternate stack keeps it. If mmap fails, the thread is
  // left without one.
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  void* memory =
      ::mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kSignalStackSize;
  if (::sigaltstack(&stack, nullptr) != 0) ::munmap(memory, kSignalStackSize);
}

void install_crash_handlers(CrashOptions options) {
  fs::path folder;
  {
    std::lock_guard lock(options_mutex);
    crash_options = std::move(options);
    folder = crash_options.crash_folder ? *crash_options.crash_folder : log::log_directory();
  }
  log::make_stack_trace_state();
  install_thread_signal_stack();
  // The signal handlers receive this path once, here. Unlike crash_folder(), they never consult
  // log_directory() again at fault time.
  install_fatal_signal_handlers((folder / log::kCrashLogName).string());
  auto before = std::set_terminate(on_terminate);
  // Installing a second time returns on_terminate itself. Recording that would make on_terminate
  // call itself forever.
  if (before != on_terminate) previous_terminate = before;
}

}  // namespace tandrel::app
