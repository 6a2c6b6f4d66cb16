#pragma once
// The events the backend pushes to every window, with the record each carries as payload.
#include <string_view>

namespace tandrel::state {

inline constexpr std::string_view kGearboxUpdateEvent = "gearbox-update";        // GearboxState
inline constexpr std::string_view kTelemetryUpdateEvent = "telemetry-update";    // Telemetry
inline constexpr std::string_view kConnectionUpdateEvent = "connection-update";  // ConnectionStatus
// {"front","rear","chainring","cog","ratio"}: the DirCon server's virtual gear, at its start and
// with each change.
inline constexpr std::string_view kVirtualGearUpdateEvent = "virtual-gear-update";

}  // namespace tandrel::state
