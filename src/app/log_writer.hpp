#pragma once
// The daily log file behind its writer thread. Callers hand over finished lines and never wait:
// when the queue is full the new line is dropped. The writer reads the clock before every line and
// switches to the next day's file at the first write at or after UTC midnight.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/wall_clock.hpp"

namespace tandrel::app {

class LogWriter {
 public:
  static constexpr std::size_t kCapacity = 128'000;

  // Opens today's file in `folder` (creating both when missing) and starts the writer thread.
  LogWriter(std::filesystem::path folder, WallClock clock);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // False when the line was dropped: the queue is full or the writer has been stopped.
  bool try_push(std::string line);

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
};

}  // namespace tandrel::app
