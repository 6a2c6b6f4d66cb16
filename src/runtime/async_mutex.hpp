#pragma once
// A fair (FIFO) mutex for tasks: waiting suspends the task, not the worker.
#include <memory>
#include <optional>

#include "runtime/task.hpp"

namespace tandrel::runtime {

namespace detail {
struct MutexCore;
}

class AsyncMutex {
 public:
  // Holds the lock; unlocking hands it to the oldest waiter. Movable; an empty (moved-from or
  // default) guard holds nothing.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard();
    explicit operator bool() const { return core_ != nullptr; }
    // Releases early.
    void unlock();

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<detail::MutexCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::MutexCore> core_;
  };

  AsyncMutex();
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits in FIFO order. Cancelling a waiting lock leaves the mutex as if it never asked.
  Task<Guard> lock();
  // Takes the lock only when it is free and nobody waits for it.
  std::optional<Guard> try_lock();

 private:
  std::shared_ptr<detail::MutexCore> core_;
};

}  // namespace tandrel::runtime
