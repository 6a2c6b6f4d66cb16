/*
 * Turns a trainer sample into the interface's telemetry and writes it as JSON.
 */
#include "state/telemetry.hpp"

#include "util/json_number.hpp"

namespace tandrel::state {

Telemetry Telemetry::from_sample(const ble::TelemetrySample& sample) {
  // A sample without heart rate gives 0, the same value as no sample at all.
  return Telemetry{
      .power_watts = sample.power_watts,
      .cadence_rpm = sample.cadence_rpm,
      .speed_kmh = sample.speed_kmh,
      .heart_rate = sample.heart_rate.value_or(0),
  };
}

void to_json(nlohmann::ordered_json& out, const Telemetry& telemetry) {
  out = nlohmann::ordered_json::object();
  out["power_watts"] = telemetry.power_watts;
  out["cadence_rpm"] = telemetry.cadence_rpm;
  // Goes through float_json so a speed such as 80.1 prints as 80.1, not as its widened double; a
  // non-finite speed becomes null.
  out["speed_kmh"] = util::float_json(telemetry.speed_kmh);
  out["heart_rate"] = telemetry.heart_rate;
}

}  // namespace tandrel::state
