/*
 * Runs one child process per ChildProcess. start forks and execs the child in its own process
 * group with a merged environment. wait polls waitpid up to a deadline and caches the exit status.
 * stop signals the whole group. The cache in status_ keeps later wait and running calls from
 * polling an already reaped pid, and pid_ of -1 marks an empty or moved-from object that stop
 * skips.
 */
#include "support/platform/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

extern char** environ;

namespace tandrel::test {

// The pid moves over and other is left empty, so only one object ever stops the child.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child this object already held is stopped before the new one is taken over.
    stop();
    pid_ = other.pid_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         int keep_fd, const std::string& stdout_file) {
  // Entries of env override inherited ones of the same name; the map sorts the result by name.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    auto eq = text.find('=');
    if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [key, value] : env) merged[key] = value;
  std::vector<std::string> env_text;
  for (const auto& [key, value] : merged) env_text.push_back(key + "=" + value);
  // These pointers point into env_text and argv_copy and are built before fork, so the child only
  // redirects and execs.
  std::vector<char*> envp, args;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::setpgid(0, 0);  // its own group, so stop() reaches its children too
    // Clearing FD_CLOEXEC in the child lets keep_fd survive execve.
    if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);
    if (!stdout_file.empty()) {
      int out = ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  // The group is set in the parent too, so kill(-pid_) reaches the child whichever process runs
  // first.
  pid_ = pid;
  // Drops a status left from an earlier child of this object.
  status_.reset();
  return true;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  if (pid_ < 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // exit(3) gives 3; death by SIGTERM (15) gives 143.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // A limit of 0 makes exactly one waitpid check.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A finished child is reaped here and its status cached.
bool ChildProcess::running() { return pid_ >= 0 && !wait(std::chrono::milliseconds(0)); }

void ChildProcess::stop() {
  if (pid_ < 0) return;
  // An already reaped child gets no SIGTERM grace.
  if (!status_) {
    ::kill(-pid_, SIGTERM);
    // SIGTERM gets up to 2 s, then SIGKILL gets up to 5 s more.
    if (!wait(std::chrono::milliseconds(2000))) {
      ::kill(-pid_, SIGKILL);
      wait(std::chrono::milliseconds(5000));
    }
  }
  ::kill(-pid_, SIGKILL);  // anything of its group that outlived it
  pid_ = -1;
}

}  // namespace tandrel::test
