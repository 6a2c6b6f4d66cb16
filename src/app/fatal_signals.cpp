#include "app/fatal_signals.hpp"

#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "log/crash_report.hpp"
#include "log/stack_trace.hpp"
#include "util/own_file_writing.hpp"
#include "util/utc_time.hpp"

namespace tandrel::app {
namespace {

struct FatalSignal {
  int number;
  std::string_view message;
};

constexpr std::array<FatalSignal, 5> kFatalSignals{{
    {SIGSEGV, "fatal signal SIGSEGV (invalid memory access)"},
    {SIGBUS, "fatal signal SIGBUS (bus error)"},
    {SIGFPE, "fatal signal SIGFPE (arithmetic error)"},
    {SIGILL, "fatal signal SIGILL (illegal instruction)"},
    {SIGABRT, "fatal signal SIGABRT (aborted)"},
}};

// Everything the handler needs is made at install time.
char crash_log_path[PATH_MAX] = {};
struct sigaction previous[NSIG];
std::atomic<bool> abort_reported{false};
std::atomic<long> reporting_thread{0};
char trace_buffer[48 * 1024];
char report_buffer[64 * 1024];

void write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string_view message_of(int signal) {
  for (const auto& fatal : kFatalSignals) {
    if (fatal.number == signal) return fatal.message;
  }
  return "fatal signal";
}

std::string_view build_report(int signal) {
  timespec now{};
  char time[util::kRfc3339TrimmedMaxLength];
  std::string_view time_text;
  if (::clock_gettime(CLOCK_REALTIME, &now) == 0) {
    time_text = {time, util::write_rfc3339_trimmed(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec), time)};
  }
  log::FixedText trace(trace_buffer, sizeof trace_buffer);
  log::append_stack_trace_signal_safe(trace, 1);
  log::FixedText report(report_buffer, sizeof report_buffer);
  log::append_crash_report(report, time_text, message_of(signal), log::kUnknownLocation, trace.view());
  return report.view();
}

bool is_handler(const struct sigaction& action) {
  if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

void on_fatal_signal(int signal, siginfo_t* info, void*) {
  const int saved_errno = errno;
  const long self = ::syscall(SYS_gettid);
  long expected = 0;
  std::string_view report;
  if (reporting_thread.compare_exchange_strong(expected, self)) {
    if (!(signal == SIGABRT && abort_reported.load())) {
      report = build_report(signal);
      // Never waits: a FIFO or a device in the place of crash.log is skipped.
      if (crash_log_path[0] != '\0') util::replace_own_file(crash_log_path, report);
    }
  } else if (expected != self) {
    // Another thread is writing its report: give it up to a second before this one ends the process.
    for (int i = 0; i < 100 && reporting_thread.load() != 0; ++i) {
      timespec pause{0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  // A fault inside this handler (expected == self) goes straight on to the end.

  struct sigaction next = previous[signal];
  if (!is_handler(next)) {
    if (!report.empty()) write_fd(STDERR_FILENO, report);
    std::memset(&next, 0, sizeof next);
    next.sa_handler = SIG_DFL;
    sigemptyset(&next.sa_mask);
  }
  ::sigaction(signal, &next, nullptr);
  if (expected == 0) reporting_thread.store(0);
  errno = saved_errno;
  // A fault raised by the kernel repeats when the instruction runs again; a sent one must be sent
  // again. Either way the signal now meets the handler before ours, or the default action.
  if (info == nullptr || info->si_code <= 0) ::raise(signal);
}

}  // namespace

void install_fatal_signal_handlers(const std::string& path) {
  std::size_t n = path.size() < sizeof crash_log_path - 1 ? path.size() : 0;
  std::memcpy(crash_log_path, path.data(), n);
  crash_log_path[n] = '\0';

  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const auto& fatal : kFatalSignals) {
    struct sigaction before {};
    if (::sigaction(fatal.number, &action, &before) == 0 && before.sa_sigaction != on_fatal_signal) {
      previous[fatal.number] = before;
    }
  }
}

void mark_abort_reported() { abort_reported.store(true); }

}  // namespace tandrel::app
