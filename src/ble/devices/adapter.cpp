/*
 * Shares the setup steps every device connection uses: getting one adapter from a backend factory
 * and caching it in a shared slot, clearing a stale link, connecting, retrying a subscription, and
 * dropping a link after a failure. The factory lives in a mutex-guarded global.
 */
#include "ble/devices/adapter.hpp"

#include <chrono>
#include <mutex>

#include "log/log.hpp"

namespace tandrel::ble {

namespace {

constexpr auto kAdapterTarget = "tandrel_app_lib::ble::adapter";
constexpr auto kBleTarget = "tandrel_app_lib::ble";
constexpr auto kStaleSettle = std::chrono::milliseconds(500);
constexpr auto kSubscribeRetryPause = std::chrono::seconds(1);

std::mutex factory_mutex;
ManagerFactory platform_factory;

// The text inside double quotes, with quotes and backslashes escaped, as a debug form shows it.
std::string quoted(const std::string& text) {
  // Each quote or backslash gets one backslash before it; nothing else is escaped.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

void set_platform_manager_factory(ManagerFactory factory) {
  const std::lock_guard lock(factory_mutex);
  platform_factory = std::move(factory);
}

runtime::Task<std::expected<std::shared_ptr<Adapter>, BleError>> init_adapter(const AdapterSlot& slot) {
  ManagerFactory factory;
  {
    const std::lock_guard lock(factory_mutex);
    // Copied under the lock, which is released before any await, so the mutex is never held across
    // a suspension.
    factory = platform_factory;
  }
  co_return co_await init_adapter(slot, factory);
}

runtime::Task<std::expected<std::shared_ptr<Adapter>, BleError>> init_adapter(const AdapterSlot& slot,
                                                                              const ManagerFactory& factory) {
  auto guard = co_await slot->lock();
  // A filled slot wins even when no factory is installed.
  if (auto held = guard.get()) co_return held;
  // Without a platform backend there is nothing to ask; an adapter stored earlier still serves.
  if (!factory) co_return std::unexpected(BleError::no_adapter());

  const auto manager = factory();
  auto adapters = co_await manager->adapters();
  if (!adapters) co_return std::unexpected(BleError::btle(fmt::format("Failed to get adapters: {}", adapters.error())));
  if (adapters->empty()) co_return std::unexpected(BleError::no_adapter());
  std::shared_ptr<Adapter> adapter = adapters->front();
  // Only the first adapter is kept; the other shared pointers in the list are released here.
  adapters->clear();

  // The info query runs only when Info logging is on, and a failed query is only logged.
  if (log::enabled(log::Level::Info, kAdapterTarget)) {
    const auto info = co_await adapter->adapter_info();
    LOG_INFO(kAdapterTarget, "BLE adapter initialized: {}",
             info ? fmt::format("Ok({})", quoted(*info)) : fmt::format("Err({})", info.error()));
  }
  // Stored only on success, so after any error the slot stays empty and the next call asks the
  // platform again.
  guard.put(adapter);
  co_return adapter;
}

runtime::Task<void> clear_stale_connection(Peripheral& peripheral, runtime::Clock& clock) {
  const auto connected = co_await peripheral.is_connected();
  // A failed query counts as not connected, so nothing is dropped.
  if (!connected || !*connected) co_return;
  LOG_INFO(kBleTarget, "Clearing stale BLE connection before fresh connect...");
  (void)co_await peripheral.disconnect();
  co_await clock.sleep(kStaleSettle);
}

runtime::Task<std::expected<void, BleError>> subscribe_with_retry(Peripheral& peripheral, Characteristic characteristic,
                                                                  std::uint32_t max_attempts, runtime::Clock& clock) {
  // Zero is treated as one: a single attempt with no retries.
  if (max_attempts == 0) max_attempts = 1;
  for (std::uint32_t attempt = 1;; ++attempt) {
    auto result = co_await peripheral.subscribe(characteristic);
    if (result) co_return std::expected<void, BleError>{};
    // With max_attempts 3, failures at attempts 1 and 2 each pause 1 s; a failure at attempt 3
    // returns the error.
    if (attempt >= max_attempts) {
      co_return std::unexpected(
          BleError::subscribe_failed(fmt::format("Failed after {} attempts: {}", max_attempts, result.error())));
    }
    LOG_WARN(kBleTarget, "Subscribe attempt {}/{} failed: {}, retrying...", attempt, max_attempts, result.error());
    co_await clock.sleep(kSubscribeRetryPause);
  }
}

}  // namespace tandrel::ble

namespace tandrel::ble {

runtime::Task<std::expected<void, BleError>> open_link(Peripheral& peripheral, runtime::Clock& clock,
                                                       std::string_view kind) {
  co_await clear_stale_connection(peripheral, clock);
  // Asked again after clearing; unlike in clear_stale_connection, a failure here is returned.
  const auto connected = co_await peripheral.is_connected();
  if (!connected) co_return std::unexpected(BleError::btle(connected.error()));
  if (!*connected) {
    auto result = co_await peripheral.connect();
    if (!result)
      co_return std::unexpected(
          BleError::connection_failed(fmt::format("{} connect failed: {}", kind, result.error())));
  }
  co_return std::expected<void, BleError>{};
}

runtime::Task<BleError> abandon_connection(std::shared_ptr<Peripheral> peripheral, BleError error) {
  (void)co_await peripheral->disconnect();
  co_return error;
}

}  // namespace tandrel::ble
