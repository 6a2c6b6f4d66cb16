/*
 * Scans for Bluetooth trainers. Both commands set up the adapter, scan for four seconds and stop
 * the scan. scan_devices then reads each cached peripheral's properties and keeps those whose
 * advertised services name a trainer protocol. An adapter or scan failure becomes the command's
 * error text, prefixed with the step that failed.
 */
#include "commands/device_scan.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "ble/devices/adapter.hpp"
#include "ble/gatt_uuids.hpp"
#include "log/log.hpp"

namespace tandrel::commands {

namespace {

// The same log target as the trainer command files.
constexpr auto kTarget = "tandrel_app_lib::commands::device";
// Each scan runs this long before it is stopped; there is no early exit when a trainer turns up.
constexpr auto kScanLength = std::chrono::seconds(4);

// Linear search by equality; an empty list never matches.
bool advertises(const std::vector<ble::Uuid>& services, const ble::Uuid& uuid) {
  return std::find(services.begin(), services.end(), uuid) != services.end();
}

// The adapter, scanned for four seconds.
runtime::Task<std::expected<std::shared_ptr<ble::Adapter>, std::string>> scan_for_a_while(ble::AdapterSlot slot,
                                                                                          runtime::Clock& clock) {
  auto adapter = co_await ble::init_adapter(slot);
  if (!adapter) co_return std::unexpected(fmt::format("Adapter error: {}", adapter.error()));
  if (auto r = co_await (*adapter)->start_scan(); !r)
    co_return std::unexpected(fmt::format("Scan start failed: {}", r.error()));
  // Discovery fills the adapter's cache during this sleep; stopping afterwards leaves the cache
  // for the caller to read.
  co_await clock.sleep(kScanLength);
  if (auto r = co_await (*adapter)->stop_scan(); !r)
    co_return std::unexpected(fmt::format("Scan stop failed: {}", r.error()));
  co_return std::move(*adapter);
}

}  // namespace

// A device that advertises both services is reported as "ftms", because FTMS is checked first.
std::optional<std::string> trainer_protocol(const std::vector<ble::Uuid>& services) {
  if (advertises(services, ble::kFtmsServiceUuid)) return "ftms";
  if (advertises(services, ble::kZwiftServiceUuid)) return "zwift";
  return std::nullopt;
}

runtime::Task<CommandResult> warm_scan(ble::AdapterSlot adapter, std::shared_ptr<runtime::Clock> clock) {
  auto scanned = co_await scan_for_a_while(std::move(adapter), *clock);
  // A failed scan returns its error text as it is, already prefixed.
  if (!scanned) co_return std::unexpected(std::move(scanned.error()));
  LOG_INFO(kTarget, "Warm scan complete");
  // The warm-up only fills the cache; the adapter is dropped here and the result is null.
  co_return nullptr;
}

runtime::Task<CommandResult> scan_devices(ble::AdapterSlot adapter, std::shared_ptr<runtime::Clock> clock) {
  LOG_INFO(kTarget, "Scanning for BLE devices...");
  auto scanned = co_await scan_for_a_while(std::move(adapter), *clock);
  if (!scanned) co_return std::unexpected(std::move(scanned.error()));
  auto peripherals = co_await (*scanned)->peripherals();
  if (!peripherals) co_return std::unexpected(fmt::format("Get peripherals failed: {}", peripherals.error()));

  auto devices = nlohmann::ordered_json::array();
  for (const auto& peripheral : *peripherals) {
    // One that cannot be read (gone since the listing) is left out, never a failure.
    const auto properties = co_await peripheral->properties();
    if (!properties || !*properties) continue;
    const auto protocol = trainer_protocol((*properties)->services);
    // Peripherals that advertise neither trainer service are not listed at all.
    if (!protocol) continue;
    const auto address = ble::to_string(peripheral->id());
    nlohmann::ordered_json device;
    // With no advertised name, a device at address X is listed as "Unknown (X)".
    device["name"] = (*properties)->local_name.value_or("Unknown (" + address + ")");
    device["address"] = address;
    device["protocol"] = *protocol;
    devices.push_back(std::move(device));
  }
  // This counts only the trainers kept, not every peripheral the adapter saw.
  LOG_INFO(kTarget, "Found {} trainer devices", devices.size());
  nlohmann::ordered_json result;
  result["devices"] = std::move(devices);
  co_return result;
}

}  // namespace tandrel::commands
