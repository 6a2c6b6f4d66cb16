#pragma once
// The orchestrator at the centre of the backend: one long-lived loop that takes action ids,
// telemetry samples and connection phases, moves the gearbox, writes the trainer, presses keys,
// forwards MyWhoosh controls and DirCon shifts, and pushes the interface events.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "bridge/bridge_channels.hpp"
#include "runtime/clock.hpp"
#include "state/app_state.hpp"
#include "state/server_handles.hpp"

namespace tandrel::bridge {

class Keyboard;

// What the bridge reaches besides its channels.
struct BridgeLinks {
  ble::TrainerSlot trainer;
  state::MyWhooshSenderSlot mywhoosh_tx;
  state::ServerHandlesCell server_handles;
  std::shared_ptr<Keyboard> keyboard;
  std::shared_ptr<runtime::Clock> clock;
};

class Bridge {
 public:
  // Opens the three channels; no settle pending, no failed writes.
  static std::shared_ptr<Bridge> create(BridgeLinks links);

  // Copies of the three senders, for every other task.
  BridgeChannels channels() const { return channels_; }

  // Trainer control state, kept across the loop's passes.
  std::optional<std::uint16_t> erg_settle_target;
  std::optional<runtime::Clock::time_point> erg_settle_deadline;
  std::uint32_t write_failures = 0;

  const BridgeLinks& links() const { return links_; }
  BridgeReceivers& receivers() { return receivers_; }

 private:
  Bridge(BridgeLinks links, BridgeChannels channels, BridgeReceivers receivers);

  BridgeLinks links_;
  // Held next to the receivers so the channels stay open while the Bridge lives.
  BridgeChannels channels_;
  BridgeReceivers receivers_;
};

// The Bridge built at start-up, until its loop takes it out; nothing puts one back.
using BridgeSlot = std::shared_ptr<runtime::Slot<std::shared_ptr<Bridge>>>;

}  // namespace tandrel::bridge
