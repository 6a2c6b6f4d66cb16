/*
 * Implements CancellationToken on a shared TokenCore: an atomic flag, a wait list of tasks in
 * cancelled(), and weak links to child cores. cancel_core sets the flag once and wakes all waiters
 * under the core's mutex. It also takes the child list there, then cancels the children after
 * releasing the mutex. Because the links are weak, a parent does not keep its children alive.
 */
#include "runtime/cancellation_token.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include <asio/this_coro.hpp>

#include "runtime/detail/wait_list.hpp"

namespace tandrel::runtime {

namespace detail {

struct TokenCore {
  std::mutex mutex;
  std::atomic<bool> cancelled{false};
  WaitList waiting;
  std::vector<std::weak_ptr<TokenCore>> children;
};

namespace {

void cancel_core(TokenCore& core) {
  std::vector<std::weak_ptr<TokenCore>> children;
  {
    std::lock_guard lock(core.mutex);
    // A second cancel stops here; the children were already taken by the first.
    if (core.cancelled.load(std::memory_order_relaxed)) return;
    core.cancelled.store(true, std::memory_order_release);
    core.waiting.wake_all();
    // Swapping empties the list. The children are cancelled outside this lock, so this mutex is
    // never held while a child's is taken.
    children.swap(core.children);
  }
  for (auto& child : children) {
    if (auto live = child.lock()) cancel_core(*live);
  }
}

}  // namespace

}  // namespace detail

CancellationToken::CancellationToken() : core_(std::make_shared<detail::TokenCore>()) {}

void CancellationToken::cancel() const { detail::cancel_core(*core_); }

bool CancellationToken::is_cancelled() const { return core_->cancelled.load(std::memory_order_acquire); }

Task<void> CancellationToken::cancelled() const {
  auto core = core_;
  detail::fail_if_cancelled(co_await asio::this_coro::cancellation_state);
  // Fast path: an already cancelled token completes without parking.
  if (core->cancelled.load(std::memory_order_acquire)) co_return;
  detail::Parking parking;
  parking.mutex = &core->mutex;
  parking.list = &core->waiting;
  parking.ready = [&core = *core] { return core.cancelled.load(std::memory_order_relaxed); };
  co_await detail::park(std::move(parking));
}

CancellationToken CancellationToken::child_token() const {
  auto child = std::make_shared<detail::TokenCore>();
  std::lock_guard lock(core_->mutex);
  // A child of a cancelled token starts cancelled and is not registered.
  if (core_->cancelled.load(std::memory_order_relaxed)) {
    child->cancelled.store(true, std::memory_order_release);
  } else {
    // Expired children are pruned on each registration, so the list does not grow with dead
    // tokens.
    std::erase_if(core_->children, [](const auto& existing) { return existing.expired(); });
    core_->children.push_back(child);
  }
  return CancellationToken(std::move(child));
}

}  // namespace tandrel::runtime
