#pragma once
// Monotonic time for time-dependent logic, behind an interface so tests can drive it.
#include <chrono>

#include "runtime/task.hpp"

namespace tandrel::runtime {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // Completes at `deadline` (at once when it has passed). Cancellable: throws
  // asio::system_error(operation_aborted) when cancelled.
  virtual Task<void> sleep_until(time_point deadline) = 0;
  Task<void> sleep(duration length) { return sleep_until(now() + length); }
};

// steady_clock and asio::steady_timer.
class SystemClock final : public Clock {
 public:
  time_point now() const override;
  Task<void> sleep_until(time_point deadline) override;
};

// The process's system clock, for code that takes a Clock&.
Clock& system_clock();

// Sleeps on the system clock.
Task<void> sleep(Clock::duration length);

}  // namespace tandrel::runtime
