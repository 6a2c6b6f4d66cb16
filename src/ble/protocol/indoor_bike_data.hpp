#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "ble/telemetry_sample.hpp"

namespace tandrel::ble {

// One Indoor Bike Data notification (FTMS characteristic 0x2AD2) as a sample: instantaneous speed,
// cadence and power and the heart rate, limited to plausible ranges. Nothing when a field that is
// read lies beyond the value. Pure and allocation-free: it runs for every trainer notification.
std::optional<ble::TelemetrySample> parse_indoor_bike_data(std::span<const std::uint8_t> value);

}  // namespace tandrel::ble
