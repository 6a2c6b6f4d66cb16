#pragma once
// Scanning for trainers: warm_scan fills the adapter's cache, scan_devices lists the trainers in it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ble/devices/adapter.hpp"
#include "ble/uuid.hpp"
#include "commands/command_result.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "state/app_state.hpp"

namespace tandrel::commands {

// "ftms" when the advertised services include the Fitness Machine Service, else "zwift" when
// they include the Zwift-protocol service, else nothing (not a trainer).
std::optional<std::string> trainer_protocol(const std::vector<ble::Uuid>& services);

// Scans for 4 s; null.
runtime::Task<CommandResult> warm_scan(ble::AdapterSlot adapter, std::shared_ptr<runtime::Clock> clock);

// Scans for 4 s, then {"devices": [{name, address, protocol}, ...]} in the adapter's order.
runtime::Task<CommandResult> scan_devices(ble::AdapterSlot adapter, std::shared_ptr<runtime::Clock> clock);

}  // namespace tandrel::commands
