#pragma once
#include <cstdint>
#include <optional>

namespace tandrel::ble {

// One trainer reading on its way from the trainer link loop to the bridge. The parsers have
// already limited the values.
struct TelemetrySample {
  float speed_kmh = 0.0F;
  std::uint16_t power_watts = 0;
  std::uint16_t cadence_rpm = 0;
  std::optional<std::uint8_t> heart_rate;

  bool operator==(const TelemetrySample&) const = default;
};

}  // namespace tandrel::ble
