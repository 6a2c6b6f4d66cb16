/*
 * Runs a test body in a forked child so a crash or hang cannot end the test process. The parent
 * polls for the child's end and kills it past the limit, and describe_child_end turns the result
 * into text.
 */
#include "support/child_run.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tandrel::test {

std::optional<int> run_in_child(const std::function<void()>& body, std::chrono::milliseconds limit) {
  const pid_t pid = ::fork();
  // A failed fork also yields nullopt, the same as a timeout.
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    // A crash the child means to have leaves no core behind.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // _exit skips atexit handlers and static destructors in the child.
    body();
    ::_exit(0);
  }
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs, so eventually keeps polling every 20 ms
  // until the child is reaped.
  if (eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) return status;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return std::nullopt;
}

std::string describe_child_end(const std::optional<int>& status) {
  if (!status) return "still running at the limit";
  if (WIFEXITED(*status)) return "exit code " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
  return "status " + std::to_string(*status);
}

}  // namespace tandrel::test
