#pragma once
// A value behind an AsyncMutex. A slot is a Cell<std::optional<T>>.
#include <memory>
#include <optional>
#include <utility>

#include "runtime/async_mutex.hpp"
#include "runtime/task.hpp"

namespace tandrel::runtime {

template <class T>
class Cell {
 public:
  class Guard {
   public:
    Guard() = default;
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    explicit operator bool() const { return static_cast<bool>(lock_); }
    void unlock() {
      lock_.unlock();
      value_ = nullptr;
    }

   private:
    friend class Cell;
    Guard(AsyncMutex::Guard lock, T* value) : lock_(std::move(lock)), value_(value) {}
    AsyncMutex::Guard lock_;
    T* value_ = nullptr;
  };

  template <class... Args>
  explicit Cell(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;

  Task<Guard> lock() { co_return Guard(co_await mutex_.lock(), &value_); }
  std::optional<Guard> try_lock() {
    auto lock = mutex_.try_lock();
    if (!lock) return std::nullopt;
    return Guard(std::move(*lock), &value_);
  }

 private:
  AsyncMutex mutex_;
  T value_;
};

template <class T>
using Slot = Cell<std::optional<T>>;

// An empty slot, shared.
template <class T>
std::shared_ptr<Slot<T>> make_slot() {
  return std::make_shared<Slot<T>>();
}

}  // namespace tandrel::runtime
