#pragma once
// A child process for the display tests: started with extra environment, waited for with a
// bound, and killed (with its process group) when the test ends.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  // Starts `argv` with the current environment plus `env`. `keep_fd` stays open in the child.
  bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {}, int keep_fd = -1,
             const std::string& stdout_file = "");

  // The exit code (128 + signal when killed by one); nullopt when still running after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit);
  bool running();
  void stop();  // SIGTERM, then SIGKILL after a short grace
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  std::optional<int> status_;
};

}  // namespace tandrel::test
