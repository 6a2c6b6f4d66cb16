#pragma once
// A clock that moves only when told to: time-dependent logic under test.
#include <chrono>
#include <cstddef>
#include <memory>

#include "runtime/clock.hpp"

namespace tandrel::runtime {

namespace detail {
struct DrivenClockCore;
}

class DrivenClock final : public Clock {
 public:
  // Starts well after the clock's epoch, as a real uptime would.
  explicit DrivenClock(time_point start = time_point(std::chrono::hours(1)));
  ~DrivenClock() override;

  time_point now() const override;
  Task<void> sleep_until(time_point deadline) override;

  // Moves time forward and wakes, in deadline order (then in the order they went to sleep),
  // every sleeper whose deadline has come, each on the executor it slept on.
  void advance(duration length);
  // Sets the time (either way) and wakes as advance() does.
  void set(time_point to);
  // How many tasks are sleeping on this clock.
  std::size_t sleepers() const;
  // Blocks the calling (non-worker) thread until at least `count` tasks sleep on this clock;
  // false when `timeout` (real time) passed first.
  bool wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  std::shared_ptr<detail::DrivenClockCore> core_;
};

}  // namespace tandrel::runtime
