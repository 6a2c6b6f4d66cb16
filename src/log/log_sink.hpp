#pragma once
// Where the facade sends the records that pass its inline check. One sink serves the whole process;
// installing another replaces it for later records, and a replaced sink stays alive, because
// another thread may still be writing through it.
#include <chrono>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "log/log.hpp"

namespace tandrel::log {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual Level max_level() const = 0;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void write(Level level, std::string_view target, fmt::string_view format, fmt::format_args args) const = 0;
  // Waits at most `max` until the lines written so far are stored.
  virtual void flush(std::chrono::milliseconds max) const = 0;
};

void install_sink(std::unique_ptr<Sink> sink);

// Flushes the installed sink, for a process about to end on a fault.
void flush(std::chrono::milliseconds max);

}  // namespace tandrel::log
