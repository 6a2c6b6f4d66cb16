/*
 * Starts Xvfb with -displayfd pointing at the write end of a pipe, reads the display number it
 * writes there, and wraps the child's pid and ":N" in an Xvfb value. Stopping sends SIGTERM and
 * waits up to five seconds through wait_exited's 10 ms waitpid polls, then kills and reaps the
 * child. A moved-from value holds pid -1, so its destructor does nothing.
 */
#include "platform/support/xvfb.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

extern char** environ;

namespace tandrel::test {

namespace {

constexpr int kStartLimitMs = 10000;

bool wait_exited(int pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    usleep(10000);
  }
  return false;
}

}  // namespace

std::expected<Xvfb, std::string> Xvfb::start() {
  int fds[2];
  if (pipe(fds) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  // The child inherits the pipe's write end under the same number, which is passed to Xvfb as
  // text.
  const std::string fd_text = std::to_string(fds[1]);
  std::vector<std::string> args{"Xvfb", "-displayfd", fd_text, "-nolisten", "tcp", "-screen", "0", "640x480x24"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the read end is dropped and both output streams go to /dev/null.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copy of the write end, so read sees end of file if Xvfb exits without
  // writing.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return std::unexpected(std::string("cannot start Xvfb: ") + std::strerror(spawned));
  }

  std::string number;
  pollfd waiting{fds[0], POLLIN, 0};
  while (number.empty() || number.back() != '\n') {
    // Each wait allows up to kStartLimitMs (10 s); a time-out or a poll error ends the loop.
    if (poll(&waiting, 1, kStartLimitMs) <= 0) break;
    char buffer[16];
    const auto got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  // Without a trailing newline there is no complete number, so the child is killed and reaped,
  // leaving no zombie.
  if (number.empty() || number.back() != '\n') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::unexpected(std::string("Xvfb did not report its display"));
  }
  // Drops the newline, so "5\n" becomes the display ":5".
  number.pop_back();
  return Xvfb(pid, ":" + number);
}

Xvfb::Xvfb(Xvfb&& other) noexcept : pid_(std::exchange(other.pid_, -1)), display_(std::move(other.display_)) {}

Xvfb::~Xvfb() { stop(); }

void Xvfb::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!wait_exited(pid_, std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

}  // namespace tandrel::test
