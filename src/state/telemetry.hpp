#pragma once
#include <cstdint>

#include <nlohmann/json.hpp>

#include "ble/telemetry_sample.hpp"

namespace tandrel::state {

// The latest trainer reading as the interface shows it; all zero until the first sample.
struct Telemetry {
  std::uint16_t power_watts = 0;
  std::uint16_t cadence_rpm = 0;
  float speed_kmh = 0.0F;
  // Beats per minute; 0 when the trainer reports none.
  std::uint8_t heart_rate = 0;

  static Telemetry from_sample(const ble::TelemetrySample& sample);

  bool operator==(const Telemetry&) const = default;
};

// Speed in its single-precision shortest form; null when not finite.
void to_json(nlohmann::ordered_json& out, const Telemetry& telemetry);

}  // namespace tandrel::state
