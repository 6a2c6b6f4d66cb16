/*
 * Simulates a GATT peripheral behind the Peripheral interface. Each public operation takes mutex_
 * and first asks faults_ for an injected error, then checks the link state. connect and disconnect
 * change connected_ and generation_ under the lock, then emit adapter events and call the
 * on_connected or on_disconnected hook after releasing it. take_down clears discovery and
 * subscriptions whenever the link goes down. Writes are logged and handed to on_write outside the
 * lock, and notify fans each value out to the streams that notifications() opened.
 */
#include "ble/sim/sim_peripheral.hpp"

#include <algorithm>

#include "ble/sim/sim_adapter.hpp"

namespace tandrel::ble::sim {

namespace {

constexpr auto kNotConnected = "Not connected";
constexpr auto kOutOfReach = "Device out of reach";

CentralResult<> ok() { return {}; }

}  // namespace

SimPeripheral::SimPeripheral(PeripheralId id, std::optional<PeripheralProperties> properties,
                             std::vector<SimCharacteristic> characteristics, std::shared_ptr<runtime::Clock> clock)
    : id_(id), properties_(std::move(properties)), gatt_(std::move(characteristics)), clock_(std::move(clock)) {}

runtime::Task<CentralResult<std::optional<PeripheralProperties>>> SimPeripheral::properties() {
  const std::lock_guard lock(mutex_);
  if (auto error = faults_.on_call(PeripheralOp::Properties)) co_return std::unexpected(*error);
  co_return properties_;
}

runtime::Task<CentralResult<bool>> SimPeripheral::is_connected() {
  const std::lock_guard lock(mutex_);
  if (auto error = faults_.on_call(PeripheralOp::IsConnected)) co_return std::unexpected(*error);
  co_return connected_;
}

runtime::Task<CentralResult<>> SimPeripheral::connect() {
  {
    const std::lock_guard lock(mutex_);
    // The injected fault is checked before reachability. Connecting an already connected device
    // succeeds without a new event, hook call or generation.
    if (auto error = faults_.on_call(PeripheralOp::Connect)) co_return std::unexpected(*error);
    if (!reachable_) co_return std::unexpected(std::string(kOutOfReach));
    if (connected_) co_return ok();
    connected_ = true;
    // Each new link gets a new generation, which tickers compare against link_generation().
    ++generation_;
  }
  // The event and the hook run after the lock is released, because a subclass's on_connected may
  // lock again through link_generation or notify.
  if (auto adapter = adapter_ref()) adapter->emit({CentralEvent::Kind::DeviceConnected, id_});
  on_connected();
  co_return ok();
}

runtime::Task<CentralResult<>> SimPeripheral::disconnect() {
  {
    const std::lock_guard lock(mutex_);
    if (auto error = faults_.on_call(PeripheralOp::Disconnect)) co_return std::unexpected(*error);
  }
  // Disconnecting a device that is already down still succeeds and still ends its streams, but
  // emits no event and calls no hook.
  if (take_down(true)) {
    if (auto adapter = adapter_ref()) adapter->emit({CentralEvent::Kind::DeviceDisconnected, id_});
    on_disconnected();
  }
  co_return ok();
}

runtime::Task<CentralResult<>> SimPeripheral::discover_services() {
  const std::lock_guard lock(mutex_);
  if (auto error = faults_.on_call(PeripheralOp::DiscoverServices)) co_return std::unexpected(*error);
  if (!connected_) co_return std::unexpected(std::string(kNotConnected));
  discovered_ = true;
  co_return ok();
}

std::vector<Characteristic> SimPeripheral::characteristics() const {
  const std::lock_guard lock(mutex_);
  std::vector<Characteristic> out;
  // The list stays empty until discover_services succeeds on the current link, since take_down
  // resets discovery.
  if (!discovered_) return out;
  for (const auto& c : gatt_) out.push_back({c.uuid, c.service});
  return out;
}

runtime::Task<CentralResult<>> SimPeripheral::subscribe(Characteristic characteristic) {
  const std::lock_guard lock(mutex_);
  if (auto error = faults_.on_call(PeripheralOp::Subscribe, characteristic.uuid)) co_return std::unexpected(*error);
  if (!connected_) co_return std::unexpected(std::string(kNotConnected));
  const auto it =
      std::find_if(gatt_.begin(), gatt_.end(), [&](const auto& c) { return c.uuid == characteristic.uuid; });
  if (it == gatt_.end()) co_return std::unexpected("No such characteristic: " + characteristic.uuid.to_string());
  if (!it->notifies) co_return std::unexpected("Characteristic does not notify: " + characteristic.uuid.to_string());
  // Subscribing twice keeps one entry.
  if (std::find(subscriptions_.begin(), subscriptions_.end(), characteristic.uuid) == subscriptions_.end()) {
    subscriptions_.push_back(characteristic.uuid);
  }
  co_return ok();
}

runtime::Task<CentralResult<NotificationStream>> SimPeripheral::notifications() {
  const std::lock_guard lock(mutex_);
  if (auto error = faults_.on_call(PeripheralOp::Notifications)) co_return std::unexpected(*error);
  // Each call opens a new channel. Its sender stays in streams_ until a send finds it closed or
  // the link goes down with end_streams.
  auto [tx, rx] = runtime::channel<ValueNotification>(kStreamCapacity);
  streams_.push_back(std::move(tx));
  co_return std::move(rx);
}

runtime::Task<CentralResult<>> SimPeripheral::write(Characteristic characteristic, std::vector<std::uint8_t> value,
                                                    WriteType type) {
  {
    const std::lock_guard lock(mutex_);
    // The attempt is logged before any check, so injected failures, writes while disconnected and
    // writes to a non-writable characteristic also appear in writes(), with delivered false.
    writes_.push_back(SimWrite{clock_->now(), characteristic.uuid, value, type, false});
    if (auto error = faults_.on_call(PeripheralOp::Write, characteristic.uuid)) co_return std::unexpected(*error);
    if (!connected_) co_return std::unexpected(std::string(kNotConnected));
    const auto it =
        std::find_if(gatt_.begin(), gatt_.end(), [&](const auto& c) { return c.uuid == characteristic.uuid; });
    if (it == gatt_.end() || !it->writable) {
      co_return std::unexpected("Characteristic not writable: " + characteristic.uuid.to_string());
    }
    // delivered becomes true once the checks pass, before on_write runs. An error text from
    // on_write leaves it true and fails the write with that text.
    writes_.back().delivered = true;
  }
  if (auto rejected = on_write(characteristic.uuid, value, type)) co_return std::unexpected(*rejected);
  co_return ok();
}

runtime::Task<CentralResult<>> SimPeripheral::request_throughput_connection_parameters() {
  const std::lock_guard lock(mutex_);
  if (auto error = faults_.on_call(PeripheralOp::ConnectionParameters)) co_return std::unexpected(*error);
  if (!connected_) co_return std::unexpected(std::string(kNotConnected));
  co_return ok();
}

void SimPeripheral::fail_next(PeripheralOp op, std::string text, unsigned times, std::optional<Uuid> on) {
  const std::lock_guard lock(mutex_);
  faults_.fail_next(op, std::move(text), times, on);
}

void SimPeripheral::fail_always(PeripheralOp op, std::string text, std::optional<Uuid> on) {
  const std::lock_guard lock(mutex_);
  faults_.fail_always(op, std::move(text), on);
}

void SimPeripheral::clear_faults() {
  const std::lock_guard lock(mutex_);
  faults_.clear();
}

void SimPeripheral::set_silent(bool silent) {
  const std::lock_guard lock(mutex_);
  silent_ = silent;
}

void SimPeripheral::set_reachable(bool reachable) {
  const std::lock_guard lock(mutex_);
  reachable_ = reachable;
}

void SimPeripheral::drop_link(LinkDrop how) {
  // The adapter event follows whenever it is requested, even if the link was already down, but
  // on_disconnected runs only if the link was up.
  const bool was_up = take_down(how.end_streams);
  if (how.adapter_event) {
    if (auto adapter = adapter_ref()) adapter->emit({CentralEvent::Kind::DeviceDisconnected, id_});
  }
  if (was_up) on_disconnected();
}

bool SimPeripheral::take_down(bool end_streams) {
  // Locals are destroyed in reverse order, so these senders go after the lock guard has released
  // mutex_.
  std::vector<runtime::Sender<ValueNotification>> ended;  // dropped outside the lock
  const std::lock_guard lock(mutex_);
  const bool was_up = connected_;
  connected_ = false;
  discovered_ = false;
  subscriptions_.clear();
  // Without end_streams the senders stay in streams_, so readers see no end of stream and
  // notifications on a later link reach them again.
  if (end_streams) ended.swap(streams_);
  return was_up;
}

bool SimPeripheral::connected() const {
  const std::lock_guard lock(mutex_);
  return connected_;
}

unsigned SimPeripheral::calls(PeripheralOp op) const {
  const std::lock_guard lock(mutex_);
  return faults_.calls(op);
}

std::vector<SimWrite> SimPeripheral::writes() const {
  const std::lock_guard lock(mutex_);
  return writes_;
}

void SimPeripheral::clear_writes() {
  const std::lock_guard lock(mutex_);
  writes_.clear();
}

std::vector<Uuid> SimPeripheral::subscriptions() const {
  const std::lock_guard lock(mutex_);
  return subscriptions_;
}

bool SimPeripheral::subscribed(const Uuid& uuid) const {
  const std::lock_guard lock(mutex_);
  return std::find(subscriptions_.begin(), subscriptions_.end(), uuid) != subscriptions_.end();
}

std::size_t SimPeripheral::open_streams() const {
  const std::lock_guard lock(mutex_);
  // Senders whose reader has closed but that notify has not yet pruned are not counted.
  return static_cast<std::size_t>(
      std::count_if(streams_.begin(), streams_.end(), [](const auto& s) { return !s.is_closed(); }));
}

void SimPeripheral::notify(const Uuid& uuid, std::vector<std::uint8_t> value) {
  const std::lock_guard lock(mutex_);
  // Notifications sent while the link is down, while silent or while unsubscribed are dropped, not
  // queued.
  if (!connected_ || silent_) return;
  if (std::find(subscriptions_.begin(), subscriptions_.end(), uuid) == subscriptions_.end()) return;
  // A stream whose reader went away is forgotten; one whose reader fell behind loses this item.
  std::erase_if(streams_, [&](const runtime::Sender<ValueNotification>& s) {
    // Each stream receives its own copy of the value.
    const auto sent = s.try_send(ValueNotification{uuid, value});
    return !sent && sent.error().is_closed();
  });
}

// The base class accepts every write without effect.
std::optional<std::string> SimPeripheral::on_write(const Uuid&, std::span<const std::uint8_t>, WriteType) {
  return std::nullopt;
}

std::uint64_t SimPeripheral::link_generation() const {
  const std::lock_guard lock(mutex_);
  return generation_;
}

std::shared_ptr<SimAdapter> SimPeripheral::adapter_ref() const {
  const std::lock_guard lock(mutex_);
  // This is empty once the adapter is gone, and callers then skip the event.
  return adapter_.lock();
}

void SimPeripheral::attach(std::weak_ptr<SimAdapter> adapter) {
  const std::lock_guard lock(mutex_);
  adapter_ = std::move(adapter);
}

}  // namespace tandrel::ble::sim
