/*
 * Runs a Python script under /usr/bin/python3 as a child process with pipes to its stdin and
 * stdout, for tests that talk to it line by line. `read_line` buffers output in `pending_` and
 * hands back one newline-ended line at a time within a real-time limit. `read_line_with` discards
 * lines until one contains a given text. `finish`, also run by the destructor, closes the child's
 * stdin and waits up to about five seconds for it to exit before killing it.
 */
#include "servers/support/python_peer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace tandrel::test {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

}  // namespace

PythonPeer::PythonPeer(const std::string& path, const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  // A pipe failure returns before anything is started, leaving the descriptors and pid as
  // initialised.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  std::vector<std::string> all{kPython, path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  // In the child, dup2 makes copies without close-on-exec, so only stdin and stdout survive exec;
  // every other pipe end closes.
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(kPython, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  pid_ = pid;
}

PythonPeer::~PythonPeer() { finish(); }

std::optional<std::string> PythonPeer::read_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Complete lines already buffered are returned first, without their newline.
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (from_child_ < 0 || left.count() <= 0) return std::nullopt;
    pollfd ready{from_child_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(from_child_, buffer, sizeof buffer);
    // End of file or a read error ends reading; any partial line stays in `pending_`.
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<std::string> PythonPeer::read_line_with(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto line = read_line(std::max(left, std::chrono::milliseconds(0)));
    // Returns on the first matching line or on timeout; non-matching lines are lost.
    if (!line || line->find(text) != std::string::npos) return line;
  }
}

void PythonPeer::finish() {
  // Closing stdin gives the script end of file, which is its cue to exit.
  if (to_child_ >= 0) ::close(std::exchange(to_child_, -1));
  if (pid_ > 0) {
    int status = 0;
    // Up to 100 checks 50 ms apart, about 5 s, before the child is killed.
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  // The read end is closed last, after the child has been reaped.
  if (from_child_ >= 0) ::close(std::exchange(from_child_, -1));
}

}  // namespace tandrel::test
