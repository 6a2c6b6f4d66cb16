/*
 * Implements parking. park() starts an Asio operation whose handler is stored in a shared Waiter,
 * which joins both its primitive's WaitList and a registry kept per execution context. A wake
 * (wake_front, or ready() at parking time) or a cancellation (CancelHandler, through the
 * operation's cancellation slot) sets the Waiter's state under the primitive's mutex and posts
 * complete(), which resumes the coroutine with success or operation_aborted. The registry lets
 * shutdown, drop_parked and parked_count find waiters that still hold a handler; drop() destroys
 * such a handler without resuming it.
 */
#include "runtime/detail/wait_list.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/system_error.hpp>
#include <asio/use_awaitable.hpp>

namespace tandrel::runtime::detail {

namespace {

// The operations of one execution context that may still hold a suspended coroutine, so shutdown
// can free them. An intrusive list: joining and leaving allocate nothing.
struct RegistryState {
  std::mutex mutex;
  Waiter* first = nullptr;
};

class WaiterRegistry : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;

  explicit WaiterRegistry(asio::execution_context& context)
      : asio::execution_context::service(context), state(std::make_shared<RegistryState>()) {}

  void shutdown() override;

  // Shared rather than owned outright: each Waiter holds this state too, so a Waiter that outlives
  // the service can still unlink itself under the mutex.
  std::shared_ptr<RegistryState> state;
};

}  // namespace

class Waiter : public std::enable_shared_from_this<Waiter> {
 public:
  enum class State { Parked, Woken, Cancelled, Finished };

  explicit Waiter(std::shared_ptr<RegistryState> registry) : registry_(std::move(registry)) {
    std::lock_guard lock(registry_->mutex);
    next_registered = registry_->first;
    if (next_registered) next_registered->previous_registered = this;
    registry_->first = this;
  }
  ~Waiter() {
    std::lock_guard lock(registry_->mutex);
    if (previous_registered) {
      previous_registered->next_registered = next_registered;
    } else {
      registry_->first = next_registered;
    }
    if (next_registered) next_registered->previous_registered = previous_registered;
  }

  // Guarded by the registry's mutex.
  Waiter* previous_registered = nullptr;
  Waiter* next_registered = nullptr;

  // The rest is guarded by *mutex, which the parked coroutine keeps alive while `handler` holds it.
  std::mutex* mutex = nullptr;
  WaitList* list = nullptr;
  std::list<WaiterPtr>::iterator position;
  State state = State::Parked;
  std::int64_t key = 0;
  std::function<void()> on_abandon;
  std::function<void()> on_withdraw;
  std::move_only_function<void(std::error_code)> handler;
  // Set once the handler is stored and cleared under *mutex when it is taken; complete() and
  // drop() read it first, so they never lock *mutex after the handler, and whatever kept that
  // mutex alive, is gone.
  std::atomic<bool> holds_handler{false};
  asio::any_io_executor executor;  // tracks outstanding work until the operation resumes
  asio::cancellation_slot slot;

  // Under *mutex.
  void post_completion() {
    asio::post(executor, [self = shared_from_this()] { self->complete(); });
  }

  // On the operation's executor.
  void complete() {
    if (!holds_handler.load(std::memory_order_acquire)) return;
    std::move_only_function<void(std::error_code)> resume;
    std::error_code outcome;
    {
      std::lock_guard lock(*mutex);
      if (!handler) return;
      // A wake leaves the state Woken and resumes with no error; Cancelled, whether set while
      // parked or after the wake, resumes with operation_aborted.
      if (state == State::Cancelled) outcome = asio::error::operation_aborted;
      state = State::Finished;
      resume = std::move(handler);
      holds_handler.store(false, std::memory_order_release);
    }
    if (slot.is_connected()) slot.clear();
    // Invoked outside the lock, because resuming may run the coroutine, which may lock the same
    // primitive's mutex again.
    resume(outcome);
  }

  // Destroys the parked coroutine without resuming it. Only while nothing runs its context.
  bool drop() {
    if (!holds_handler.load(std::memory_order_acquire)) return false;
    std::move_only_function<void(std::error_code)> dropped;
    {
      std::lock_guard lock(*mutex);
      if (state == State::Parked && list) list->unlink(*this);
      state = State::Finished;
      dropped = std::move(handler);
      holds_handler.store(false, std::memory_order_release);
    }
    // The handler, with the coroutine frame it owns, is destroyed only here, after the lock is
    // released, since that frame may own the primitive and the very mutex.
    return static_cast<bool>(dropped);
  }

 private:
  std::shared_ptr<RegistryState> registry_;
};

namespace {

struct CancelHandler {
  // Weak, so a handler left in the slot does not keep the Waiter alive; a signal arriving after
  // the Waiter is gone is ignored.
  std::weak_ptr<Waiter> waiter;

  void operator()(asio::cancellation_type type) const {
    if (type == asio::cancellation_type::none) return;
    auto parked = waiter.lock();
    if (!parked) return;
    std::lock_guard lock(*parked->mutex);
    switch (parked->state) {
      // Still parked: leave the list so no wake can pick it, post a completion that will report
      // operation_aborted, and let the primitive react to the freed place.
      case Waiter::State::Parked:
        if (parked->list) parked->list->unlink(*parked);
        parked->state = Waiter::State::Cancelled;
        parked->post_completion();
        if (parked->on_withdraw) parked->on_withdraw();
        break;
      // No completion is posted here: the wake already posted one, and Cancelled makes that one
      // resume with operation_aborted.
      case Waiter::State::Woken:
        // It was handed what it waited for but has not resumed: give that back.
        parked->state = Waiter::State::Cancelled;
        if (parked->on_abandon) parked->on_abandon();
        break;
      case Waiter::State::Cancelled:
      case Waiter::State::Finished: break;
    }
  }
};

// Takes strong references under the registry mutex and drops outside it, since destroying a frame
// can destroy Waiters whose destructors take that mutex; passes repeat until one drops nothing, so
// waiters registered meanwhile are caught too.
void drop_all(RegistryState& registry) {
  for (;;) {
    std::vector<WaiterPtr> live;
    {
      std::lock_guard lock(registry.mutex);
      for (Waiter* waiter = registry.first; waiter; waiter = waiter->next_registered) {
        if (auto shared = waiter->weak_from_this().lock()) live.push_back(std::move(shared));
      }
    }
    bool dropped_any = false;
    for (auto& waiter : live) dropped_any = waiter->drop() || dropped_any;
    if (!dropped_any) return;
  }
}

void WaiterRegistry::shutdown() { drop_all(*state); }

template <class Handler>
void start_waiting(Parking& parking, Handler handler) {
  asio::any_io_executor executor = asio::get_associated_executor(handler);
  auto& registry = asio::use_service<WaiterRegistry>(asio::query(executor, asio::execution::context));
  auto waiter = std::make_shared<Waiter>(registry.state);
  waiter->mutex = parking.mutex;
  waiter->key = parking.key;
  waiter->on_abandon = std::move(parking.on_abandon);
  waiter->on_withdraw = std::move(parking.on_withdraw);
  // Tracked work keeps that context's run() from returning while the operation sits parked with
  // nothing else queued.
  waiter->executor = asio::prefer(executor, asio::execution::outstanding_work.tracked);
  waiter->slot = asio::get_associated_cancellation_slot(handler);
  waiter->handler = std::move(handler);
  waiter->holds_handler.store(true, std::memory_order_release);

  std::lock_guard lock(*parking.mutex);
  // Installed under the primitive's mutex, so a cancellation that fires at once waits until
  // ready() and the insertion below have finished.
  if (waiter->slot.is_connected()) waiter->slot.template emplace<CancelHandler>(CancelHandler{waiter});
  // ready() shares the critical section with the insertion, so the primitive cannot change between
  // check and parking; even on success the completion is posted, not run inline.
  if (parking.ready && parking.ready()) {
    waiter->state = Waiter::State::Woken;
    waiter->post_completion();
    return;
  }
  parking.list->insert(waiter, parking.ordered_by_key);
  if (parking.parked) parking.parked->notify_all();
}

}  // namespace

WaitList::~WaitList() {
  // Waiters outlive the list through their shared pointers; clearing the back-pointers stops a
  // later cancellation or drop() from unlinking from a destroyed list.
  for (auto& waiter : waiters_) waiter->list = nullptr;
}

std::int64_t WaitList::front_key() const { return waiters_.front()->key; }

bool WaitList::wake_front() {
  if (waiters_.empty()) return false;
  WaiterPtr waiter = std::move(waiters_.front());
  waiters_.pop_front();
  waiter->list = nullptr;
  waiter->state = Waiter::State::Woken;
  waiter->post_completion();
  return true;
}

void WaitList::wake_all() {
  while (wake_front()) {
  }
}

void WaitList::insert(const WaiterPtr& waiter, bool ordered_by_key) {
  auto at = waiters_.end();
  // Stops at the first strictly greater key, so equal keys keep arrival order: keys 5, 7, 7, 9
  // plus a new 7 give 5, 7, 7, new 7, 9.
  if (ordered_by_key) {
    at = std::find_if(waiters_.begin(), waiters_.end(),
                      [&](const WaiterPtr& other) { return other->key > waiter->key; });
  }
  waiter->position = waiters_.insert(at, waiter);
  waiter->list = this;
  waiter->state = Waiter::State::Parked;
}

void WaitList::unlink(Waiter& waiter) {
  waiter.list = nullptr;
  waiters_.erase(waiter.position);
}

void fail_if_cancelled(const asio::cancellation_state& state) {
  if (state.cancelled() != asio::cancellation_type::none) {
    throw asio::system_error(asio::error::operation_aborted);
  }
}

Task<void> park(Parking parking) {
  fail_if_cancelled(co_await asio::this_coro::cancellation_state);
  // Capturing parking by reference suffices: it lives in this frame, which stays suspended until
  // the operation completes or is dropped.
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(
      [&parking](auto handler) { start_waiting(parking, std::move(handler)); }, asio::use_awaitable);
}

std::size_t parked_count(asio::execution_context& context) {
  // Checked first so that counting creates no registry on a context that never parked anything.
  if (!asio::has_service<WaiterRegistry>(context)) return 0;
  auto& registry = *asio::use_service<WaiterRegistry>(context).state;
  std::lock_guard lock(registry.mutex);
  std::size_t count = 0;
  for (Waiter* waiter = registry.first; waiter; waiter = waiter->next_registered) {
    if (waiter->holds_handler.load(std::memory_order_acquire)) ++count;
  }
  return count;
}

void drop_parked(asio::execution_context& context) {
  if (!asio::has_service<WaiterRegistry>(context)) return;
  drop_all(*asio::use_service<WaiterRegistry>(context).state);
}

}  // namespace tandrel::runtime::detail
