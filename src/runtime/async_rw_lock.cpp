/*
 * Implements AsyncRwLock on a shared RwLockCore: a reader count, a writer flag and one wait list
 * whose entries are keyed as reader or writer. read() and write() first try to take the lock under
 * the core mutex, and otherwise park through wait_turn. Each release calls grant(), which admits
 * waiters from the front of the queue. Guards and pending calls hold the core through a
 * shared_ptr.
 */
#include "runtime/async_rw_lock.hpp"

#include <cstddef>
#include <mutex>

#include <asio/this_coro.hpp>

#include "runtime/detail/wait_list.hpp"

namespace tandrel::runtime {

namespace detail {

struct RwLockCore {
  // Keys stored with each waiter, so grant() can tell a parked reader from a parked writer.
  static constexpr std::int64_t kReader = 0;
  static constexpr std::int64_t kWriter = 1;

  std::mutex mutex;
  std::size_t readers = 0;
  bool writer = false;
  WaitList waiting;  // keyed kReader / kWriter, in arrival order

  // Everything below runs under `mutex`. A newcomer never passes a waiter.
  bool take_read() {
    // Any waiter, even with only readers holding the lock, makes a new reader queue, so a waiting
    // writer is not overtaken.
    if (writer || !waiting.empty()) return false;
    ++readers;
    return true;
  }
  bool take_write() {
    if (writer || readers != 0 || !waiting.empty()) return false;
    writer = true;
    return true;
  }
  // Grants from the front: a run of readers, or one writer once the lock is free.
  void grant() {
    // E.g. queue R, R, W, R after a writer releases: both readers are woken (readers = 2), then W
    // at the front with readers != 0 stops the loop, and the last R stays behind W.
    while (!waiting.empty() && !writer) {
      if (waiting.front_key() == kWriter) {
        if (readers == 0) {
          writer = true;
          waiting.wake_front();
        }
        return;
      }
      ++readers;
      waiting.wake_front();
    }
  }
  void release_read() {
    // When the last reader leaves, readers reaches 0 and grant() lets a front writer in.
    --readers;
    grant();
  }
  void release_write() {
    writer = false;
    grant();
  }
};

namespace {

Task<void> wait_turn(RwLockCore& core, std::int64_t kind) {
  const bool reader = kind == RwLockCore::kReader;
  Parking parking;
  parking.mutex = &core.mutex;
  parking.list = &core.waiting;
  parking.key = kind;
  parking.ready = [&core, reader] { return reader ? core.take_read() : core.take_write(); };
  // Undoes a grant already counted for this waiter, as if the read or write had been released.
  parking.on_abandon = [&core, reader] { reader ? core.release_read() : core.release_write(); };
  // Withdrawing a waiter (e.g. a front writer) can leave readers at the front that grant() can now
  // admit.
  parking.on_withdraw = [&core] { core.grant(); };
  co_await park(std::move(parking));
}

}  // namespace

}  // namespace detail

AsyncRwLock::ReadGuard& AsyncRwLock::ReadGuard::operator=(ReadGuard&& other) noexcept {
  if (this != &other) {
    unlock();
    core_ = std::move(other.core_);
  }
  return *this;
}

AsyncRwLock::ReadGuard::~ReadGuard() { unlock(); }

void AsyncRwLock::ReadGuard::unlock() {
  if (!core_) return;
  {
    std::lock_guard lock(core_->mutex);
    core_->release_read();
  }
  core_.reset();
}

AsyncRwLock::WriteGuard& AsyncRwLock::WriteGuard::operator=(WriteGuard&& other) noexcept {
  if (this != &other) {
    unlock();
    core_ = std::move(other.core_);
  }
  return *this;
}

AsyncRwLock::WriteGuard::~WriteGuard() { unlock(); }

void AsyncRwLock::WriteGuard::unlock() {
  if (!core_) return;
  {
    std::lock_guard lock(core_->mutex);
    core_->release_write();
  }
  core_.reset();
}

AsyncRwLock::AsyncRwLock() : core_(std::make_shared<detail::RwLockCore>()) {}
AsyncRwLock::~AsyncRwLock() = default;

Task<AsyncRwLock::ReadGuard> AsyncRwLock::read() {
  auto core = core_;
  // Checked before any take, so a cancelled call changes nothing.
  detail::fail_if_cancelled(co_await asio::this_coro::cancellation_state);
  {
    std::lock_guard lock(core->mutex);
    if (core->take_read()) co_return ReadGuard(core);
  }
  co_await detail::wait_turn(*core, detail::RwLockCore::kReader);
  co_return ReadGuard(std::move(core));
}

Task<AsyncRwLock::WriteGuard> AsyncRwLock::write() {
  auto core = core_;
  detail::fail_if_cancelled(co_await asio::this_coro::cancellation_state);
  {
    std::lock_guard lock(core->mutex);
    if (core->take_write()) co_return WriteGuard(core);
  }
  co_await detail::wait_turn(*core, detail::RwLockCore::kWriter);
  co_return WriteGuard(std::move(core));
}

// Fails whenever anyone is waiting, even if only readers hold the lock.
std::optional<AsyncRwLock::ReadGuard> AsyncRwLock::try_read() {
  std::lock_guard lock(core_->mutex);
  if (!core_->take_read()) return std::nullopt;
  return ReadGuard(core_);
}

std::optional<AsyncRwLock::WriteGuard> AsyncRwLock::try_write() {
  std::lock_guard lock(core_->mutex);
  if (!core_->take_write()) return std::nullopt;
  return WriteGuard(core_);
}

}  // namespace tandrel::runtime
