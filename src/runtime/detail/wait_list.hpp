#pragma once
// The one suspension mechanism behind every runtime primitive.
//
// A primitive keeps its state under its own std::mutex and parks the operations that cannot go
// on yet in a WaitList. Exactly one of two things decides a parked operation, always under that
// mutex: the primitive wakes it (handing it what it waited for: the lock, a reserved slot, ...),
// or Asio's per-operation cancellation reaches it. A cancellation that arrives after the wake but
// before the operation resumed hands back what the wake gave (`on_abandon`), so an operation that
// lost a race never keeps a lock, a slot or an item. The resumption is posted to the executor the
// operation awaited on, never run inline.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include <asio/any_io_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/this_coro.hpp>

#include "runtime/task.hpp"

namespace tandrel::runtime::detail {

class Waiter;
using WaiterPtr = std::shared_ptr<Waiter>;

// Parked operations in wake order. Every member is called under the owning primitive's mutex.
class WaitList {
 public:
  WaitList() = default;
  WaitList(const WaitList&) = delete;
  WaitList& operator=(const WaitList&) = delete;
  ~WaitList();

  bool empty() const { return waiters_.empty(); }
  std::size_t size() const { return waiters_.size(); }
  // The key the front waiter was parked with (its kind or its deadline).
  std::int64_t front_key() const;
  // Wakes the front waiter; false when nobody waits.
  bool wake_front();
  void wake_all();

  // For the parking machinery only.
  void insert(const WaiterPtr& waiter, bool ordered_by_key);
  void unlink(Waiter& waiter);

 private:
  std::list<WaiterPtr> waiters_;
};

struct Parking {
  std::mutex* mutex = nullptr;  // the primitive's mutex, which guards `list`
  WaitList* list = nullptr;
  // Called under `mutex` just before parking: true lets the operation go on at once (and it then
  // owns whatever `ready` took for it, as after a wake).
  std::function<bool()> ready;
  // Called under `mutex` when the operation is cancelled after it was woken.
  std::function<void()> on_abandon;
  // Called under `mutex` when the operation is cancelled while still parked, after it left `list`
  // (its place may have held back those behind it).
  std::function<void()> on_withdraw;
  std::int64_t key = 0;
  bool ordered_by_key = false;                // insert after every waiter with a key not greater than `key`
  std::condition_variable* parked = nullptr;  // notified (under `mutex`) once parked
};

// Suspends the calling coroutine until it is woken, or throws asio::system_error with
// asio::error::operation_aborted when it is cancelled (or was already, before parking).
Task<void> park(Parking parking);

// An operation started by a coroutine that has already been cancelled (a branch that lost a race
// while it was between two awaits) fails at once instead of taking anything:
//   detail::fail_if_cancelled(co_await asio::this_coro::cancellation_state);
void fail_if_cancelled(const asio::cancellation_state& state);

// How many operations of coroutines of `context` wait on a primitive and have not resumed yet.
std::size_t parked_count(asio::execution_context& context);

// Drops (destroys without resuming) every operation parked on a primitive by coroutines of
// `context`, so frames that own the primitives they wait on are freed at shutdown.
void drop_parked(asio::execution_context& context);

}  // namespace tandrel::runtime::detail
