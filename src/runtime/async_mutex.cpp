/*
 * Implements AsyncMutex on a shared MutexCore: a std::mutex guards the locked flag and the FIFO
 * wait list. Every guard and every pending lock() holds the core through a shared_ptr. lock()
 * first tries to take the lock directly and otherwise parks. A release hands ownership to the
 * front waiter instead of clearing the flag.
 */
#include "runtime/async_mutex.hpp"

#include <mutex>

#include <asio/this_coro.hpp>

#include "runtime/detail/wait_list.hpp"

namespace tandrel::runtime {

namespace detail {

struct MutexCore {
  std::mutex mutex;
  bool locked = false;
  WaitList waiting;

  // Under `mutex`. Ownership passes straight to the oldest waiter, so nobody can barge in.
  void release() {
    // When a waiter is woken, locked stays true and passes to it.
    if (!waiting.wake_front()) locked = false;
  }
  bool take_if_free() {
    // A free lock with waiters is refused, so a newcomer queues behind them.
    if (locked || !waiting.empty()) return false;
    locked = true;
    return true;
  }
};

}  // namespace detail

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // Releases any lock this guard already holds before taking over the other's.
    unlock();
    core_ = std::move(other.core_);
  }
  return *this;
}

AsyncMutex::Guard::~Guard() { unlock(); }

void AsyncMutex::Guard::unlock() {
  if (!core_) return;
  {
    std::lock_guard lock(core_->mutex);
    core_->release();
  }
  core_.reset();
}

AsyncMutex::AsyncMutex() : core_(std::make_shared<detail::MutexCore>()) {}
AsyncMutex::~AsyncMutex() = default;

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  auto core = core_;  // a waiting lock keeps the mutex state alive
  // Checked before touching the core, so a cancelled call takes nothing.
  detail::fail_if_cancelled(co_await asio::this_coro::cancellation_state);
  {
    std::lock_guard lock(core->mutex);
    if (core->take_if_free()) co_return Guard(core);
  }
  detail::Parking parking;
  parking.mutex = &core->mutex;
  parking.list = &core->waiting;
  parking.ready = [&core = *core] { return core.take_if_free(); };
  parking.on_abandon = [&core = *core] { core.release(); };
  co_await detail::park(std::move(parking));
  co_return Guard(std::move(core));
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(core_->mutex);
  if (!core_->take_if_free()) return std::nullopt;
  return Guard(core_);
}

}  // namespace tandrel::runtime
