#pragma once
// A bounded multi-producer, single-consumer queue between tasks.
//
//   auto [tx, rx] = channel<Action>(64);
//
// Items sent before the channel ends are all delivered: closing the receiver refuses new sends
// but leaves what is buffered to recv(); recv() reports the end (nullopt) only once the buffer is
// drained. Every waiting operation honours Asio's per-operation cancellation without side
// effects: a cancelled recv() takes no item, a cancelled send() enqueues nothing.
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/detail/wait_list.hpp"
#include "runtime/task.hpp"

namespace tandrel::runtime {

inline constexpr std::string_view kChannelClosed = "channel closed";
inline constexpr std::string_view kNoAvailableCapacity = "no available capacity";

class TrySendError {
 public:
  enum class Kind { Full, Closed };
  explicit TrySendError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  bool is_full() const { return kind_ == Kind::Full; }
  bool is_closed() const { return kind_ == Kind::Closed; }
  // "no available capacity" or "channel closed".
  std::string_view message() const { return is_full() ? kNoAvailableCapacity : kChannelClosed; }

 private:
  Kind kind_;
};

namespace detail {

template <class T>
struct ChannelCore {
  explicit ChannelCore(std::size_t capacity) : capacity(capacity == 0 ? 1 : capacity) {}

  std::mutex mutex;
  std::deque<T> buffer;
  const std::size_t capacity;
  std::size_t reserved = 0;  // room promised to woken senders that have not pushed yet
  std::size_t senders = 0;   // live Sender handles
  bool closed = false;       // the receiver closed or went away
  WaitList waiting_senders;
  WaitList waiting_receivers;

  // Everything below runs under `mutex`.
  bool has_room() const { return buffer.size() + reserved < capacity; }
  bool receiver_may_go_on() const { return !buffer.empty() || closed || senders == 0; }
  void grant_room() {
    while (has_room() && !waiting_senders.empty()) {
      ++reserved;
      waiting_senders.wake_front();
    }
  }
  void push(T item) {
    buffer.push_back(std::move(item));
    waiting_receivers.wake_front();
  }
  std::optional<T> pop() {
    if (buffer.empty()) return std::nullopt;
    std::optional<T> item(std::move(buffer.front()));
    buffer.pop_front();
    grant_room();
    return item;
  }
};

}  // namespace detail

template <class T>
class Receiver;

// A producer's handle. Copies share the channel; the channel ends for the receiver when the
// last sender is gone. A default sender belongs to no channel and behaves as closed.
template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : core_(other.core_) { attach(); }
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { detach(); }

  // Waits for room. Fails with "channel closed" when the receiver closed or went away.
  Task<std::expected<void, std::string>> send(T item) const { return send_on(*this, std::move(item)); }

  // Never waits: "no available capacity" when full, "channel closed" when the receiver closed
  // or went away.
  std::expected<void, TrySendError> try_send(T item) const {
    if (!core_) return std::unexpected(TrySendError(TrySendError::Kind::Closed));
    std::lock_guard lock(core_->mutex);
    if (core_->closed) return std::unexpected(TrySendError(TrySendError::Kind::Closed));
    if (!core_->has_room()) return std::unexpected(TrySendError(TrySendError::Kind::Full));
    core_->push(std::move(item));
    return {};
  }

  bool is_closed() const {
    if (!core_) return true;
    std::lock_guard lock(core_->mutex);
    return core_->closed;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity);
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }

  void attach() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  void detach() {
    if (!core_) return;
    {
      std::lock_guard lock(core_->mutex);
      if (--core_->senders == 0) core_->waiting_receivers.wake_all();
    }
    core_.reset();
  }

  // Holds a copy of the sender while it waits, so the receiver cannot see the channel end while
  // an item is still on its way in. Always suspends, even when there is room: an operation that
  // completes without suspending cannot be told apart from the winner of a `||` race, so a
  // branch that lost could still have enqueued its item.
  static Task<std::expected<void, std::string>> send_on(Sender self, T item) {
    auto closed = [] { return std::unexpected(std::string(kChannelClosed)); };
    if (!self.core_) co_return closed();
    auto& core = *self.core_;
    detail::Parking parking;
    parking.mutex = &core.mutex;
    parking.list = &core.waiting_senders;
    parking.ready = [&core] {
      if (core.closed) return true;
      if (!core.has_room()) return false;
      ++core.reserved;
      return true;
    };
    parking.on_abandon = [&core] {
      if (core.closed) return;
      --core.reserved;
      core.grant_room();
    };
    co_await detail::park(std::move(parking));
    std::lock_guard lock(core.mutex);
    if (core.closed) co_return closed();
    --core.reserved;
    core.push(std::move(item));
    co_return std::expected<void, std::string>{};
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

// The consumer's handle: move-only. Dropping it closes the channel and drops what is buffered.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&& other) noexcept : core_(std::move(other.core_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      drop();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { drop(); }

  // The next item in order; nullopt once the channel has ended (closed, or every sender gone)
  // and the buffer is drained.
  Task<std::optional<T>> recv() { return recv_on(core_); }

  std::optional<T> try_recv() {
    if (!core_) return std::nullopt;
    std::lock_guard lock(core_->mutex);
    return core_->pop();
  }

  // Refuses further sends and wakes waiting senders with "channel closed"; buffered items stay
  // for recv().
  void close() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->closed = true;
    core_->waiting_senders.wake_all();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity);
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

  void drop() {
    if (!core_) return;
    std::deque<T> dropped;  // destroyed outside the lock: an item may own anything
    {
      std::lock_guard lock(core_->mutex);
      core_->closed = true;
      dropped.swap(core_->buffer);
      core_->waiting_senders.wake_all();
      core_->waiting_receivers.wake_all();
    }
    core_.reset();
  }

  // Takes an item only after it has resumed, and always suspends first (see send_on): a woken
  // receiver that is cancelled before it runs leaves the item queued.
  static Task<std::optional<T>> recv_on(std::shared_ptr<detail::ChannelCore<T>> shared) {
    if (!shared) co_return std::nullopt;
    auto& core = *shared;
    for (;;) {
      detail::Parking parking;
      parking.mutex = &core.mutex;
      parking.list = &core.waiting_receivers;
      parking.ready = [&core] { return core.receiver_may_go_on(); };
      parking.on_abandon = [&core] {
        if (core.receiver_may_go_on()) core.waiting_receivers.wake_front();
      };
      co_await detail::park(std::move(parking));
      std::lock_guard lock(core.mutex);
      if (auto item = core.pop()) co_return item;
      if (core.closed || core.senders == 0) co_return std::nullopt;
    }
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

// A capacity of 0 is taken as 1.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  auto core = std::make_shared<detail::ChannelCore<T>>(capacity);
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace tandrel::runtime
