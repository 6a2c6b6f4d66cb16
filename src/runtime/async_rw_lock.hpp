#pragma once
// A fair read-write lock for tasks: many readers or one writer, granted in arrival order (a
// waiting writer holds back readers that came after it, so writers do not starve).
#include <memory>
#include <optional>

#include "runtime/task.hpp"

namespace tandrel::runtime {

namespace detail {
struct RwLockCore;
}

class AsyncRwLock {
 public:
  class ReadGuard {
   public:
    ReadGuard() = default;
    ReadGuard(ReadGuard&&) noexcept = default;
    ReadGuard& operator=(ReadGuard&& other) noexcept;
    ~ReadGuard();
    explicit operator bool() const { return core_ != nullptr; }
    void unlock();

   private:
    friend class AsyncRwLock;
    explicit ReadGuard(std::shared_ptr<detail::RwLockCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::RwLockCore> core_;
  };

  class WriteGuard {
   public:
    WriteGuard() = default;
    WriteGuard(WriteGuard&&) noexcept = default;
    WriteGuard& operator=(WriteGuard&& other) noexcept;
    ~WriteGuard();
    explicit operator bool() const { return core_ != nullptr; }
    void unlock();

   private:
    friend class AsyncRwLock;
    explicit WriteGuard(std::shared_ptr<detail::RwLockCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::RwLockCore> core_;
  };

  AsyncRwLock();
  ~AsyncRwLock();
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  Task<ReadGuard> read();
  Task<WriteGuard> write();
  std::optional<ReadGuard> try_read();
  std::optional<WriteGuard> try_write();

 private:
  std::shared_ptr<detail::RwLockCore> core_;
};

}  // namespace tandrel::runtime
