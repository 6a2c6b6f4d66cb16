#pragma once
// The bridge loop and the two start-up tasks around it.
#include <memory>

#include "bridge/bridge.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/task.hpp"
#include "state/app_handle.hpp"
#include "state/app_state.hpp"

namespace tandrel::bridge {

class Bridge;

// Every tick: long-press ramps and the ERG settle.
inline constexpr auto kBridgeTick = std::chrono::milliseconds(50);
// A gear or fine button held this long starts a ramp.
inline constexpr auto kLongPress = std::chrono::milliseconds(500);

// Takes actions, telemetry and connection phases one at a time, in the order they arrive, until
// the action channel ends or `stop` fires (nothing in the program fires it; tests do).
runtime::Task<void> bridge_loop(std::shared_ptr<Bridge> bridge, std::shared_ptr<state::AppHandle> app,
                                state::AppStateCell state, runtime::CancellationToken stop = {});

// Takes the Bridge out of its slot and runs its loop; ends without a word when the slot is empty.
runtime::Task<void> start_bridge(bridge::BridgeSlot slot, std::shared_ptr<state::AppHandle> app,
                                 state::AppStateCell state);

// The first "gearbox-update", so every window starts from the gearbox's state.
runtime::Task<void> emit_initial_gearbox_state(std::shared_ptr<state::AppHandle> app, state::AppStateCell state);

}  // namespace tandrel::bridge
