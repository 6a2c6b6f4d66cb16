#pragma once
// The adapter slot and the helpers that every device connection shares.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "ble/ble_error.hpp"
#include "ble/central.hpp"
#include "runtime/cell.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble {

// Shared; empty at start-up, filled once by init_adapter and never emptied.
using AdapterSlot = std::shared_ptr<runtime::Slot<std::shared_ptr<Adapter>>>;

// Creates the backend's entry object (the simulator or BlueZ); creating it cannot fail.
using ManagerFactory = std::function<std::shared_ptr<Manager>()>;

// The factory that init_adapter uses when it is given none. The program installs its backend
// once at start-up.
void set_platform_manager_factory(ManagerFactory factory);

// Returns the cached adapter, or asks the platform for its adapters and caches the first. The
// slot's lock is held across the platform calls, so callers arriving meanwhile wait and at most
// one adapter is ever created.
runtime::Task<std::expected<std::shared_ptr<Adapter>, BleError>> init_adapter(const AdapterSlot& slot);
runtime::Task<std::expected<std::shared_ptr<Adapter>, BleError>> init_adapter(const AdapterSlot& slot,
                                                                              const ManagerFactory& factory);

// Drops a connection that the peripheral still holds, then lets it settle for 500 ms. Swallows
// every failure: the caller connects afterwards.
runtime::Task<void> clear_stale_connection(Peripheral& peripheral, runtime::Clock& clock);

// Subscribes with up to `max_attempts` attempts (at least one), 1 s apart.
runtime::Task<std::expected<void, BleError>> subscribe_with_retry(Peripheral& peripheral, Characteristic characteristic,
                                                                  std::uint32_t max_attempts, runtime::Clock& clock);

}  // namespace tandrel::ble

namespace tandrel::ble {

// The first steps of a trainer's connection sequence: clears a stale link, then connects unless the
// peripheral is connected already. `kind` names the protocol in the error ("FTMS connect failed: …").
runtime::Task<std::expected<void, BleError>> open_link(Peripheral& peripheral, runtime::Clock& clock,
                                                       std::string_view kind);

// For a connection sequence that fails after the link came up: disconnects (ignoring the
// result) and hands back the error to return.
runtime::Task<BleError> abandon_connection(std::shared_ptr<Peripheral> peripheral, BleError error);

}  // namespace tandrel::ble
