/*
 * Pairs a value with an AsyncRwLock so the value is reached only through guards: read() and
 * try_read() yield a ReadGuard with const access, write() and try_write() a WriteGuard with
 * mutable access. Each guard keeps the lock guard it was built from next to its pointer into the
 * cell; the try forms return nullopt when the lock cannot be taken at once.
 */
#pragma once
// A value behind an AsyncRwLock: shared reads, exclusive writes.
#include <optional>
#include <utility>

#include "runtime/async_rw_lock.hpp"
#include "runtime/task.hpp"

namespace tandrel::runtime {

template <class T>
class RwCell {
 public:
  class ReadGuard {
   public:
    ReadGuard() = default;
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    // A default-constructed guard holds no lock and tests false.
    explicit operator bool() const { return static_cast<bool>(lock_); }

   private:
    friend class RwCell;
    ReadGuard(AsyncRwLock::ReadGuard lock, const T* value) : lock_(std::move(lock)), value_(value) {}
    AsyncRwLock::ReadGuard lock_;
    const T* value_ = nullptr;
  };

  class WriteGuard {
   public:
    WriteGuard() = default;
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    explicit operator bool() const { return static_cast<bool>(lock_); }

   private:
    friend class RwCell;
    WriteGuard(AsyncRwLock::WriteGuard lock, T* value) : lock_(std::move(lock)), value_(value) {}
    AsyncRwLock::WriteGuard lock_;
    T* value_ = nullptr;
  };

  template <class... Args>
  explicit RwCell(Args&&... args) : value_(std::forward<Args>(args)...) {}
  RwCell(const RwCell&) = delete;
  // With copying deleted, no move is implicitly declared either, so value_ never changes address
  // under a guard's pointer.
  RwCell& operator=(const RwCell&) = delete;

  Task<ReadGuard> read() { co_return ReadGuard(co_await lock_.read(), &value_); }
  Task<WriteGuard> write() { co_return WriteGuard(co_await lock_.write(), &value_); }
  std::optional<ReadGuard> try_read() {
    auto lock = lock_.try_read();
    if (!lock) return std::nullopt;
    return ReadGuard(std::move(*lock), &value_);
  }
  std::optional<WriteGuard> try_write() {
    auto lock = lock_.try_write();
    if (!lock) return std::nullopt;
    return WriteGuard(std::move(*lock), &value_);
  }

 private:
  AsyncRwLock lock_;
  T value_;
};

}  // namespace tandrel::runtime
