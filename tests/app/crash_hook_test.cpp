#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/crash_hook.hpp"
#include "log/log.hpp"
#include "log/logging.hpp"
#include "support/child_run.hpp"
#include "support/driven_wall_clock.hpp"
#include "support/planted_node.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using tandrel::test::read_file;

namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The crash.log layout with a given message and location; the time and trace vary.
std::regex crash_log_pattern(const std::string& message, const std::string& location) {
  return std::regex(
      "^Tandrel v1\\.3\\.3 crashed at [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"
      "(\\.[0-9]{0,8}[1-9])?Z\n\nPanic: " +
      message + "\nLocation: " + location + "\n\nBacktrace:\n  #0 0x[0-9a-f]{16} in ");
}

// In the child of a death test: start from the default actions, as a process without sanitizers
// does, so the report is followed by the default action.
void install_in_child(const fs::path& folder) {
  for (int sig : kFatalSignals) ::signal(sig, SIG_DFL);
  tandrel::app::install_crash_handlers({folder});
}

[[gnu::noinline]] void invalid_access() {
  // Not null, so no sanitizer check stops it first: the kernel delivers a real SIGSEGV.
  volatile int* bad = reinterpret_cast<volatile int*>(std::uintptr_t{16});
  *bad = 1;
}

[[gnu::noinline]] int overflow_stack(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: the stack ends first
  return overflow_stack(depth + 1) + frame[0];
}

}  // namespace

TEST(CrashHook, CaughtFaultIsLoggedAndWrittenToCrashLogAndTheProcessGoesOn) {
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  tandrel::test::DrivenClock clock(tandrel::test::utc(2026, 3, 27, 8, 15, 2));
  int console = ::open((dir / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  auto logging = tandrel::log::install_logging({dir / "logs", clock.clock(), console});
  tandrel::app::install_crash_handlers({dir / "logs"});

  tandrel::app::crash_hook("task exploded", "src/bridge/bridge.cpp:42:7");
  LOG_INFO("tandrel_app_lib", "still running");
  ASSERT_TRUE(logging.drain());

  auto crash = read_file(dir / "logs" / "crash.log");
  EXPECT_TRUE(std::regex_search(crash, crash_log_pattern("task exploded", "src/bridge/bridge.cpp:42:7"))) << crash;
  // The trace is symbolized down to this test.
  EXPECT_NE(crash.find("crash_hook_test.cpp"), std::string::npos) << crash;

  auto log = read_file(dir / "logs" / "tandrel.log.2026-03-27");
  EXPECT_NE(log.find("2026-03-27T08:15:02.000000Z ERROR tandrel_app_lib: PANIC at src/bridge/bridge.cpp:42:7: "
                     "task exploded\n  #0 0x"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("still running"), std::string::npos);

  // A later fault replaces the report.
  tandrel::app::crash_hook("second", "unknown");
  EXPECT_TRUE(std::regex_search(read_file(dir / "logs" / "crash.log"), crash_log_pattern("second", "unknown")));
  logging.stop();
}

TEST(CrashHookDeathTest, FatalSignalWritesCrashLogThenDiesByTheSignal) {
  struct Case {
    const char* name;
    int signal;
    const char* message;
    void (*fault)(int signal);
  };
  const Case cases[] = {
      {"raised SIGSEGV", SIGSEGV, "fatal signal SIGSEGV \\(invalid memory access\\)", [](int s) { ::raise(s); }},
      {"raised SIGBUS", SIGBUS, "fatal signal SIGBUS \\(bus error\\)", [](int s) { ::raise(s); }},
      {"raised SIGFPE", SIGFPE, "fatal signal SIGFPE \\(arithmetic error\\)", [](int s) { ::raise(s); }},
      {"raised SIGILL", SIGILL, "fatal signal SIGILL \\(illegal instruction\\)", [](int s) { ::raise(s); }},
      {"abort", SIGABRT, "fatal signal SIGABRT \\(aborted\\)", [](int) { std::abort(); }},
      {"invalid access", SIGSEGV, "fatal signal SIGSEGV \\(invalid memory access\\)", [](int) { invalid_access(); }},
      {"invalid access on another thread", SIGSEGV, "fatal signal SIGSEGV \\(invalid memory access\\)",
       [](int) { std::thread([] { invalid_access(); }).join(); }},
      {"stack overflow", SIGSEGV, "fatal signal SIGSEGV \\(invalid memory access\\)", [](int) { overflow_stack(0); }},
  };
  for (const auto& c : cases) {
    const tandrel::test::TempFolder scratch;
    const std::filesystem::path& dir = scratch.path();
    EXPECT_EXIT(
        {
          install_in_child(dir);
          c.fault(c.signal);
        },
        testing::KilledBySignal(c.signal), "Panic: ")
        << c.name;
    auto crash = read_file(dir / "crash.log");
    EXPECT_TRUE(std::regex_search(crash, crash_log_pattern(c.message, "unknown"))) << c.name << "\n" << crash;
  }
}

TEST(CrashHookDeathTest, TerminateReportsTheExceptionAndItsAbortKeepsTheReport) {
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  EXPECT_EXIT(
      {
        install_in_child(dir);
        // Nothing catches an exception escaping a thread's function.
        std::thread([] { throw std::runtime_error("configuration exploded"); }).join();
      },
      testing::KilledBySignal(SIGABRT), "configuration exploded");
  auto crash = read_file(dir / "crash.log");
  EXPECT_TRUE(std::regex_search(crash, crash_log_pattern("configuration exploded", "unknown"))) << crash;
}

TEST(CrashHookDeathTest, HandlerInstalledBeforeRunsAfterTheReport) {
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  EXPECT_EXIT(
      {
        install_in_child(dir);
        // Installed before ours in a real process; the order only matters relative to our install.
        struct sigaction previous {};
        previous.sa_handler = [](int) { ::_exit(7); };
        ::sigaction(SIGFPE, &previous, nullptr);
        tandrel::app::install_crash_handlers({dir});
        ::raise(SIGFPE);
      },
      testing::ExitedWithCode(7), "");
  auto crash = read_file(dir / "crash.log");
  EXPECT_TRUE(std::regex_search(crash, crash_log_pattern("fatal signal SIGFPE \\(arithmetic error\\)", "unknown")))
      << crash;
}

// Sound behaviour: a crash.log that is not a regular file gets nothing, and no report waits on it:
// a fatal signal still ends the process by that signal, a caught fault lets it go on.
TEST(CrashHook, CrashLogThatIsNoRegularFileIsLeftAloneAndNeverWaitedOn) {
  using tandrel::test::PlantedNode;
  struct Case {
    const char* what;
    void (*fault)();
    bool (*ended_as_expected)(int status);
  };
  const Case cases[] = {
      {"fatal signal", [] { ::raise(SIGSEGV); },
       [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV; }},
      {"caught fault", [] { tandrel::app::report_fault("task exploded", "unknown"); },
       [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }},
  };
  for (const auto& c : cases) {
    for (const auto kind : PlantedNode::kAll) {
      const tandrel::test::TempFolder scratch;
      const PlantedNode node(kind, scratch / "crash.log");
      const auto end = tandrel::test::run_in_child([&] {
        // The report also goes to standard error, which would only fill the test's output.
        ::dup2(::open("/dev/null", O_WRONLY | O_CLOEXEC), STDERR_FILENO);
        // Its own log, not the one an earlier test left installed (with that test's clock gone).
        tandrel::log::install_logging({scratch / "logs", tandrel::util::system_wall_clock(), -1});
        install_in_child(scratch.path());
        c.fault();
      });
      EXPECT_TRUE(end && c.ended_as_expected(*end))
          << c.what << ", " << node.what() << ": " << tandrel::test::describe_child_end(end);
      EXPECT_TRUE(node.untouched()) << c.what << ", " << node.what();
    }
  }
}
