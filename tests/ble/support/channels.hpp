#pragma once
// The bridge's channels as a test reads them: everything sent so far, without waiting.
#include <string>
#include <vector>

#include "bridge/bridge_channels.hpp"

namespace tandrel::ble::testing {

struct BridgeTap {
  bridge::BridgeChannels tx;
  bridge::BridgeReceivers rx;

  BridgeTap() {
    auto [senders, receivers] = bridge::open_bridge_channels();
    tx = std::move(senders);
    rx = std::move(receivers);
  }

  std::vector<std::string> actions() {
    std::vector<std::string> out;
    while (auto a = rx.action_rx.try_recv()) out.push_back(std::move(*a));
    return out;
  }
  // The statuses reported for `device`, in order.
  std::vector<std::string> statuses(const std::string& device) {
    std::vector<std::string> out;
    while (auto s = rx.status_rx.try_recv()) {
      if (s->first == device) out.push_back(std::move(s->second));
    }
    return out;
  }
  std::vector<bridge::TelemetrySample> samples() {
    std::vector<bridge::TelemetrySample> out;
    while (auto s = rx.telemetry_rx.try_recv()) out.push_back(*s);
    return out;
  }
};

}  // namespace tandrel::ble::testing
