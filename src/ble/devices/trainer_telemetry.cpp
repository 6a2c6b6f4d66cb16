/*
 * Picks a telemetry decoder by the notification's characteristic. ASYNC values that
 * riding_data_payload does not accept as riding data give no sample, and neither does any other
 * characteristic.
 */
#include "ble/devices/trainer_telemetry.hpp"

#include "ble/gatt_uuids.hpp"
#include "ble/protocol/indoor_bike_data.hpp"
#include "ble/protocol/zwift_protocol.hpp"

namespace tandrel::ble {

std::optional<ble::TelemetrySample> route_notification(const ValueNotification& notification) {
  if (notification.uuid == kIndoorBikeDataUuid) return parse_indoor_bike_data(notification.value);
  if (notification.uuid == kZwiftAsyncUuid) {
    const auto payload = riding_data_payload(notification.value);
    if (!payload) return std::nullopt;
    return decode_riding_data(*payload);
  }
  return std::nullopt;
}

}  // namespace tandrel::ble
