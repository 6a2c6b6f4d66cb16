#pragma once
// A Python script run with the system's /usr/bin/python3 (where Debian's python3-zeroconf lives),
// talking in lines: the test reads what it prints, and closing its input asks it to finish.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::test {

class PythonPeer {
 public:
  // Starts the script at `path` with `args`. Check started() before use.
  PythonPeer(const std::string& path, const std::vector<std::string>& args);
  ~PythonPeer();
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;

  bool started() const { return pid_ > 0; }
  // The next line it printed, without its line feed; nothing when none came within `limit` or the
  // script has ended.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  // The next line that contains `text`, skipping others.
  std::optional<std::string> read_line_with(const std::string& text, std::chrono::milliseconds limit);
  // Closes its input and waits (bounded) for it to end; kills it when it does not.
  void finish();

 private:
  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
};

}  // namespace tandrel::test
