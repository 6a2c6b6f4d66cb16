#pragma once
// The bridge's channels as a test reads them: everything sent so far, without waiting.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge_channels.hpp"

namespace tandrel::ble::testing {

struct BridgeTap {
  bridge::BridgeChannels tx;
  bridge::BridgeReceivers rx;
  std::map<std::string, std::vector<std::string>> unread;

  BridgeTap() {
    auto [senders, receivers] = bridge::open_bridge_channels();
    tx = std::move(senders);
    rx = std::move(receivers);
  }

  std::vector<std::string> actions() {
    std::vector<std::string> out;
    while (auto a = rx.action_rx.try_recv()) out.push_back(to_string(*a));
    return out;
  }
  // The statuses reported for `device` since the last call for it, in order. Reports of the
  // other device are kept for their own call.
  std::vector<std::string> statuses(const std::string& device) {
    while (auto s = rx.status_rx.try_recv())
      unread[std::string(to_string(s->device))].emplace_back(to_string(s->phase));
    return std::exchange(unread[device], {});
  }
  std::vector<ble::TelemetrySample> samples() {
    std::vector<ble::TelemetrySample> out;
    while (auto s = rx.telemetry_rx.try_recv()) out.push_back(*s);
    return out;
  }
};

}  // namespace tandrel::ble::testing
