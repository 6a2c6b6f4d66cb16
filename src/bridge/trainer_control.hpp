#pragma once
// What the trainer is told after the gearbox has changed: an ERG target (with a short overshoot
// and a settle half a second later), a simulated grade, or a Zwift-protocol gear ratio; and the
// count of consecutive failed writes that drops the trainer for a reconnect.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "runtime/task.hpp"
#include "state/app_state.hpp"

namespace tandrel::bridge {

class Bridge;

inline constexpr std::uint16_t kErgDeadBandWatts = 5;
inline constexpr float kErgOvershootFactor = 0.3F;
inline constexpr auto kErgSettleDelay = std::chrono::milliseconds(500);
inline constexpr std::uint32_t kWriteFailureLimit = 3;
// A trainer call of the bridge (retry included) that takes longer than this fails, so a hung link
// never keeps the application state locked.
inline constexpr auto kTrainerWriteTimeout = std::chrono::seconds(5);

// The value sent for an ERG change from `previous` to `target` of at least the dead band:
// target plus 0.3 × the change (truncated), raised to `min_watts`, then lowered to `max_watts`.
std::uint16_t erg_overshoot(std::uint16_t target, std::uint16_t previous, std::uint16_t min_watts,
                            std::uint16_t max_watts);
// One percent per gear, zero in the middle of the range.
float sim_grade(std::size_t gear, std::size_t total_gears);
// ratio × 10000 truncated into an unsigned 32-bit value; not a number gives 0.
std::uint32_t gear_ratio_wire(double ratio);

// Writes the gearbox state of `state` to the connected trainer, if any, by the configured gear
// mode. The caller holds the AppState lock (`state`); this takes the trainer slot inside it.
runtime::Task<void> apply_to_trainer(Bridge& bridge, state::AppState& state);

// Sends a pending ERG target once its deadline has come. Takes the trainer slot alone.
runtime::Task<void> settle_erg(Bridge& bridge);

}  // namespace tandrel::bridge
