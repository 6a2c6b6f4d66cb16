#pragma once
// The log writer thread with its queue: it writes each line to the daily file and hands it to the
// console's own thread. Callers hand over finished lines and never wait, on the queue or on a slow
// console: when the queue is full the new line is dropped. The file never waits for the console:
// console lines that find the console behind are dropped and counted, and the count is reported
// on the console once it reads again. The writer reads the clock before every line and switches
// to the next day's file at the first write at or after UTC midnight.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "log/log.hpp"
#include "util/wall_clock.hpp"

namespace tandrel::log {

struct ConsoleOutput {
  int fd = -1;  // none
  bool colour = false;
};

class LogWriter {
 public:
  static constexpr std::size_t kCapacity = 128'000;

  // Opens today's file in `folder` (creating both when missing) and starts the writer thread.
  LogWriter(std::filesystem::path folder, util::WallClock clock, ConsoleOutput console = {});
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // False when the line was dropped: the queue is full or the writer has been stopped.
  // `level` picks the line's console colour.
  bool try_push(std::string line, log::Level level = log::Level::Info);

  // Waits at most `max` until every line accepted so far is in the file.
  bool drain(std::chrono::milliseconds max);

  // Refuses further lines and gives the writer at most `max` to write what is queued. Stopping needs
  // no room in the queue, so it never waits for one. True when the writer finished in time; when it
  // did not, it is left to finish (or die with the process) on its own.
  bool stop(std::chrono::milliseconds max = std::chrono::seconds(1));

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
  std::thread console_thread_;
};

}  // namespace tandrel::log
