#pragma once
#include <optional>

#include "ble/central.hpp"
#include "ble/telemetry_sample.hpp"

namespace tandrel::ble {

// The sample a trainer notification carries, by its characteristic: Indoor Bike Data, or riding
// data on the Zwift ASYNC characteristic; nothing for anything else. Independent of the kind of
// trainer connected.
std::optional<ble::TelemetrySample> route_notification(const ValueNotification& notification);

}  // namespace tandrel::ble
