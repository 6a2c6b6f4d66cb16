#pragma once
// A value behind an AsyncMutex, and a slot: a cell whose content may be absent.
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

// A cell whose content may be absent. Its guard reads, takes and puts the content; `*` and `->`
// still reach the whole optional.
template <class T>
class Slot {
 public:
  class Guard {
   public:
    Guard() = default;
    std::optional<T>& operator*() const { return *inner_; }
    std::optional<T>* operator->() const { return &*inner_; }
    explicit operator bool() const { return static_cast<bool>(inner_); }
    void unlock() { inner_.unlock(); }

    // A copy of the content; an empty value (null for a pointer) when the slot is empty.
    T get() const { return inner_->value_or(T{}); }
    // The content, leaving the slot empty.
    std::optional<T> take() { return std::exchange(*inner_, std::nullopt); }
    // Fills the slot, replacing what it held.
    void put(T value) { *inner_ = std::move(value); }

   private:
    friend class Slot;
    explicit Guard(typename Cell<std::optional<T>>::Guard inner) : inner_(std::move(inner)) {}
    typename Cell<std::optional<T>>::Guard inner_;
  };

  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  Task<Guard> lock() { co_return Guard(co_await cell_.lock()); }
  std::optional<Guard> try_lock() {
    auto inner = cell_.try_lock();
    if (!inner) return std::nullopt;
    return Guard(std::move(*inner));
  }

 private:
  Cell<std::optional<T>> cell_;
};

// An empty slot, shared.
template <class T>
std::shared_ptr<Slot<T>> make_slot() {
  return std::make_shared<Slot<T>>();
}

}  // namespace tandrel::runtime
