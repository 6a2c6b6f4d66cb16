/*
 * Opens one bounded channel for each kind of input and splits the ends, with the senders grouped
 * into BridgeChannels and the receivers into BridgeReceivers in the same order.
 */
#include "bridge/bridge_channels.hpp"

namespace tandrel::bridge {

std::pair<BridgeChannels, BridgeReceivers> open_bridge_channels() {
  auto [action_tx, action_rx] = runtime::channel<ble::Action>(kActionCapacity);
  auto [telemetry_tx, telemetry_rx] = runtime::channel<ble::TelemetrySample>(kTelemetryCapacity);
  auto [status_tx, status_rx] = runtime::channel<ble::DeviceStatus>(kStatusCapacity);
  return {BridgeChannels{std::move(action_tx), std::move(telemetry_tx), std::move(status_tx)},
          BridgeReceivers{std::move(action_rx), std::move(telemetry_rx), std::move(status_rx)}};
}

}  // namespace tandrel::bridge
