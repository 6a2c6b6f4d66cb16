/*
 * Simulates an adapter whose calls can be made to fail, whose scans move delayed advertisers into
 * its peripheral cache, and whose events fan out to every stream handed out by events(). Each
 * adapter call first asks faults_, which also counts the call, then does its work under the one
 * mutex; the _locked helpers expect that mutex to be held. SimManager lists a fixed set of
 * adapters, after an optional clock delay, or fails with an injected text.
 */
#include "ble/sim/sim_adapter.hpp"

#include <algorithm>

namespace tandrel::ble::sim {

SimAdapter::SimAdapter(std::string info, std::shared_ptr<runtime::Clock> clock)
    : info_(std::move(info)), clock_(std::move(clock)) {}

runtime::Task<CentralResult<std::string>> SimAdapter::adapter_info() {
  const std::lock_guard lock(mutex_);
  if (auto error = faults_.on_call(AdapterOp::Info)) co_return std::unexpected(*error);
  co_return info_;
}

runtime::Task<CentralResult<std::vector<std::shared_ptr<Peripheral>>>> SimAdapter::peripherals() {
  const std::lock_guard lock(mutex_);
  if (auto error = faults_.on_call(AdapterOp::Peripherals)) co_return std::unexpected(*error);
  std::vector<CentralEvent> discovered;
  // Listing peripherals is where delayed advertisers surface while a scan runs: their
  // DeviceDiscovered events go out before the cache is returned.
  discover_locked(discovered);
  for (const auto& e : discovered) emit_locked(e);
  co_return std::vector<std::shared_ptr<Peripheral>>(known_.begin(), known_.end());
}

runtime::Task<CentralResult<>> SimAdapter::start_scan() {
  const std::lock_guard lock(mutex_);
  if (auto error = faults_.on_call(AdapterOp::StartScan)) co_return std::unexpected(*error);
  ++scan_starts_;
  ++scan_users_;
  // Only the first of overlapping starts sets the time, so advertiser delays count from when
  // scanning began.
  if (!scan_started_) scan_started_ = clock_->now();
  co_return CentralResult<>{};
}

runtime::Task<CentralResult<>> SimAdapter::stop_scan() {
  const std::lock_guard lock(mutex_);
  if (auto error = faults_.on_call(AdapterOp::StopScan)) co_return std::unexpected(*error);
  // A stop with no start outstanding is counted and changes nothing else. Start, start, stop
  // leaves one user and scanning still on; the next stop runs a final discovery and then ends the
  // scan.
  ++scan_stops_;
  // Counted, as BlueZ's discovery is in the other backend: a scan ends with the last stop.
  if (scan_users_ == 0 || --scan_users_ > 0) co_return CentralResult<>{};
  std::vector<CentralEvent> discovered;
  discover_locked(discovered);
  for (const auto& e : discovered) emit_locked(e);
  scan_started_.reset();
  co_return CentralResult<>{};
}

runtime::Task<CentralResult<EventStream>> SimAdapter::events() {
  const std::lock_guard lock(mutex_);
  if (auto error = faults_.on_call(AdapterOp::Events)) co_return std::unexpected(*error);
  auto [tx, rx] = runtime::channel<CentralEvent>(kStreamCapacity);
  event_streams_.push_back(std::move(tx));
  co_return std::move(rx);
}

void SimAdapter::add_known(std::shared_ptr<SimPeripheral> peripheral) {
  // weak_from_this needs the adapter to be owned by a shared_ptr already; otherwise the peripheral
  // gets an empty pointer.
  peripheral->attach(weak_from_this());
  const std::lock_guard lock(mutex_);
  known_.push_back(std::move(peripheral));
}

void SimAdapter::add_advertiser(std::shared_ptr<SimPeripheral> peripheral, runtime::Clock::duration after) {
  peripheral->attach(weak_from_this());
  const std::lock_guard lock(mutex_);
  advertisers_.push_back({std::move(peripheral), after});
}

void SimAdapter::fail_next(AdapterOp op, std::string text, unsigned times) {
  const std::lock_guard lock(mutex_);
  faults_.fail_next(op, std::move(text), times);
}

void SimAdapter::fail_always(AdapterOp op, std::string text) {
  const std::lock_guard lock(mutex_);
  faults_.fail_always(op, std::move(text));
}

void SimAdapter::clear_faults() {
  const std::lock_guard lock(mutex_);
  faults_.clear();
}

void SimAdapter::emit(CentralEvent event) {
  const std::lock_guard lock(mutex_);
  emit_locked(event);
}

void SimAdapter::end_event_streams() {
  // Locals are destroyed in reverse order, so declaring this before the lock means the swapped-out
  // senders close only after the mutex is released.
  std::vector<runtime::Sender<CentralEvent>> ended;  // dropped outside the lock
  const std::lock_guard lock(mutex_);
  ended.swap(event_streams_);
}

bool SimAdapter::scanning() const {
  const std::lock_guard lock(mutex_);
  return scan_started_.has_value();
}

unsigned SimAdapter::scan_starts() const {
  const std::lock_guard lock(mutex_);
  return scan_starts_;
}

unsigned SimAdapter::scan_stops() const {
  const std::lock_guard lock(mutex_);
  return scan_stops_;
}

unsigned SimAdapter::calls(AdapterOp op) const {
  const std::lock_guard lock(mutex_);
  return faults_.calls(op);
}

std::size_t SimAdapter::open_event_streams() const {
  const std::lock_guard lock(mutex_);
  // Closed streams stay in the list until the next emit prunes them, so they are filtered here.
  return static_cast<std::size_t>(
      std::count_if(event_streams_.begin(), event_streams_.end(), [](const auto& s) { return !s.is_closed(); }));
}

void SimAdapter::discover_locked(std::vector<CentralEvent>& discovered) {
  if (!scan_started_) return;
  const auto scanned_for = clock_->now() - *scan_started_;
  std::erase_if(advertisers_, [&](Advertiser& a) {
    // An advertiser with after = 2 s is not found by a call 1 s into the scan, but a call 3 s in
    // moves it to known_ and reports it.
    if (scanned_for < a.after) return false;
    discovered.push_back({CentralEvent::Kind::DeviceDiscovered, a.peripheral->id()});
    known_.push_back(std::move(a.peripheral));
    return true;
  });
}

void SimAdapter::emit_locked(const CentralEvent& event) {
  std::erase_if(event_streams_, [&](const runtime::Sender<CentralEvent>& s) {
    const auto sent = s.try_send(event);
    // A stream that is full keeps its place and misses this event; only a closed stream is
    // removed.
    return !sent && sent.error().is_closed();
  });
}

SimManager::SimManager(std::vector<std::shared_ptr<SimAdapter>> adapters, std::shared_ptr<runtime::Clock> clock)
    : adapters_(std::move(adapters)), clock_(std::move(clock)) {}

runtime::Task<CentralResult<std::vector<std::shared_ptr<Adapter>>>> SimManager::adapters() {
  runtime::Clock::duration latency;
  {
    const std::lock_guard lock(mutex_);
    ++queries_;
    latency = latency_;
  }
  // The lock is released while sleeping, so other calls and the setters are not held up by the
  // delay.
  if (latency > runtime::Clock::duration::zero()) co_await clock_->sleep(latency);
  const std::lock_guard lock(mutex_);
  // The failure is read after the delay, so a fail_adapters call made during the delay still takes
  // effect.
  if (failure_) co_return std::unexpected(*failure_);
  co_return std::vector<std::shared_ptr<Adapter>>(adapters_.begin(), adapters_.end());
}

void SimManager::fail_adapters(std::optional<std::string> text) {
  const std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

void SimManager::set_latency(runtime::Clock::duration latency) {
  const std::lock_guard lock(mutex_);
  latency_ = latency;
}

unsigned SimManager::adapter_queries() const {
  const std::lock_guard lock(mutex_);
  return queries_;
}

}  // namespace tandrel::ble::sim
