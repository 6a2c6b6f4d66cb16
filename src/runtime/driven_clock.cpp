/*
 * A test clock whose time moves only through advance() and set(). A shared core holds the current
 * time and a WaitList of sleepers keyed by their deadline's tick count; moving time wakes each due
 * sleeper under the core's mutex, and each park notifies the condition variable
 * wait_for_sleepers() waits on.
 */
#include "runtime/driven_clock.hpp"

#include <condition_variable>
#include <mutex>

#include <asio/this_coro.hpp>

#include "runtime/detail/wait_list.hpp"

namespace tandrel::runtime {

namespace detail {

struct DrivenClockCore {
  mutable std::mutex mutex;
  mutable std::condition_variable parked;
  Clock::time_point now;
  WaitList sleeping;  // keyed by deadline

  // Under `mutex`.
  void wake_due() {
    // The list is sorted by deadline, so waking stops at the first deadline still ahead; a
    // deadline equal to now is woken.
    while (!sleeping.empty() && sleeping.front_key() <= now.time_since_epoch().count()) {
      sleeping.wake_front();
    }
  }
};

}  // namespace detail

DrivenClock::DrivenClock(time_point start) : core_(std::make_shared<detail::DrivenClockCore>()) { core_->now = start; }

DrivenClock::~DrivenClock() = default;

Clock::time_point DrivenClock::now() const {
  std::lock_guard lock(core_->mutex);
  return core_->now;
}

Task<void> DrivenClock::sleep_until(time_point deadline) {
  // The copy keeps the core, and the mutex its parked waiter points at, alive even if the
  // DrivenClock is destroyed first.
  auto core = core_;
  detail::fail_if_cancelled(co_await asio::this_coro::cancellation_state);
  {
    std::lock_guard lock(core->mutex);
    if (deadline <= core->now) co_return;
  }
  detail::Parking parking;
  parking.mutex = &core->mutex;
  parking.list = &core->sleeping;
  parking.key = deadline.time_since_epoch().count();
  parking.ordered_by_key = true;
  parking.parked = &core->parked;
  // Checked again under the mutex when parking, since time may move between the early check above
  // and the park.
  parking.ready = [&core = *core, deadline] { return deadline <= core.now; };
  co_await detail::park(std::move(parking));
}

void DrivenClock::advance(duration length) {
  std::lock_guard lock(core_->mutex);
  core_->now += length;
  core_->wake_due();
}

void DrivenClock::set(time_point to) {
  std::lock_guard lock(core_->mutex);
  core_->now = to;
  core_->wake_due();
}

std::size_t DrivenClock::sleepers() const {
  std::lock_guard lock(core_->mutex);
  return core_->sleeping.size();
}

bool DrivenClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(core_->mutex);
  return core_->parked.wait_for(lock, timeout, [&] { return core_->sleeping.size() >= count; });
}

}  // namespace tandrel::runtime
