#pragma once
// The three channels into the bridge loop. Every other task reaches the loop through copies of the
// senders (`BridgeChannels`); only the loop holds the receivers.
#include <cstddef>
#include <utility>

#include "ble/action.hpp"
#include "ble/device_status.hpp"
#include "ble/telemetry_sample.hpp"
#include "runtime/channel.hpp"

namespace tandrel::bridge {

inline constexpr std::size_t kActionCapacity = 64;
inline constexpr std::size_t kTelemetryCapacity = 64;
inline constexpr std::size_t kStatusCapacity = 32;

// Shared without a lock: a Sender is safe to use from any task. A send waits while its channel
// is full and fails only when the bridge has gone.
struct BridgeChannels {
  runtime::Sender<ble::Action> action_tx;
  runtime::Sender<ble::TelemetrySample> telemetry_tx;
  runtime::Sender<ble::DeviceStatus> status_tx;
};

struct BridgeReceivers {
  runtime::Receiver<ble::Action> action_rx;
  runtime::Receiver<ble::TelemetrySample> telemetry_rx;
  runtime::Receiver<ble::DeviceStatus> status_rx;
};

// Opens the three channels with the capacities above.
std::pair<BridgeChannels, BridgeReceivers> open_bridge_channels();

}  // namespace tandrel::bridge
