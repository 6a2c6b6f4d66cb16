#pragma once
// Wall-clock time under the test's control: UTC instants written out, and a clock the test sets
// (and can hold still inside the log writer).
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "util/wall_clock.hpp"

namespace tandrel::test {

// "2026-03-27T23:59:59.900000Z"-style instants without a calendar library.
inline std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int hh, int mm, int ss,
                                                 int micros = 0) {
  using namespace std::chrono;
  auto days = sys_days(year(y) / month(m) / day(d));
  return system_clock::time_point(days) + hours(hh) + minutes(mm) + seconds(ss) + microseconds(micros);
}

// A clock whose time the test sets. When held, the next reading blocks until released, so a test
// can stop the log writer right before a write.
class DrivenClock {
 public:
  explicit DrivenClock(std::chrono::system_clock::time_point start) : now_(start) {}

  util::WallClock clock() {
    return [this] {
      std::unique_lock lock(mutex_);
      if (held_) {
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        waiting_ = false;
      }
      return now_;
    };
  }

  void set(std::chrono::system_clock::time_point now) {
    std::lock_guard lock(mutex_);
    now_ = now;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // Bounded: a writer that never reads the clock fails the test instead of hanging it.
  bool wait_until_reader_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::system_clock::time_point now_;
  bool held_ = false;
  bool waiting_ = false;
};

}  // namespace tandrel::test
