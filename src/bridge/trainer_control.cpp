/*
 * Turns the gearbox state into trainer writes, all of them under a five-second time limit.
 * apply_to_trainer picks ERG, SIM, or a plain-power fallback by gear mode; ERG jumps of at least
 * the dead band first send an overshoot and record a settle target and deadline in the Bridge,
 * which settle_erg later sends once the deadline has passed. Counted write failures collect in
 * bridge.write_failures; when apply_to_trainer sees a counted failure with the count at
 * kWriteFailureLimit or more, it disconnects the trainer and takes it out of its slot.
 */
#include "bridge/trainer_control.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "ble/devices/trainer.hpp"
#include "ble/devices/trainer_write.hpp"
#include "bridge/bridge.hpp"
#include "log/log.hpp"
#include "util/saturating_cast.hpp"

namespace tandrel::bridge {

namespace {

constexpr auto kTarget = "tandrel_app_lib::bridge";
constexpr float kWindSpeed = 0.0F;
constexpr float kRollingResistance = 0.004F;
constexpr float kWindResistance = 0.51F;

using ble::WriteResult;

// Every trainer call of the bridge is held to the time limit, since the bridge holds the
// application state across it.
ble::WriteTimeLimit time_limit(const Bridge& bridge) { return {bridge.links().clock.get(), kTrainerWriteTimeout}; }

// A write of the gearbox state: its failures count toward the disconnect.
ble::WritePolicy counted_write(Bridge& bridge) { return {time_limit(bridge), &bridge.write_failures}; }

runtime::Task<WriteResult> send_target_power(Bridge& bridge, ble::Trainer& trainer, std::uint16_t watts) {
  const auto policy = counted_write(bridge);
  auto result = co_await ble::write_trainer(policy, trainer.set_target_power(watts));
  if (!result) LOG_WARN(kTarget, "Failed to set target power: {}", result.error().text);
  co_return result;
}

void clear_settle(Bridge& bridge) {
  bridge.erg_settle_target.reset();
  bridge.erg_settle_deadline.reset();
}

runtime::Task<WriteResult> write_erg(Bridge& bridge, ble::Trainer& trainer, const state::AppState& state) {
  const std::uint16_t target = state.gearbox.current_watts();
  // A settle target that is still pending counts as the previous value, so a second change within
  // the settle delay is measured from the last settle target, not from the overshoot actually
  // sent.
  const auto previous = bridge.erg_settle_target ? bridge.erg_settle_target : trainer.last_target_power();
  std::uint16_t value = target;
  if (!previous) {
    LOG_INFO(kTarget, "Trainer ← ERG {}W (initial)", target);
  } else if (std::abs(static_cast<int>(target) - static_cast<int>(*previous)) < kErgDeadBandWatts) {
    clear_settle(bridge);
    LOG_INFO(kTarget, "Trainer ← ERG {}W", target);
  } else {
    // For example, going from 150 W to 200 W sends 215 W and schedules 200 W for 500 ms later.
    value = erg_overshoot(target, *previous, state.config.min_watts, state.config.max_watts);
    bridge.erg_settle_target = target;
    bridge.erg_settle_deadline = bridge.links().clock->now() + kErgSettleDelay;
    LOG_INFO(kTarget, "Trainer ← ERG {}W (overshoot from {}W, settle {}W in {}ms)", value, *previous, target,
             kErgSettleDelay.count());
  }
  co_return co_await send_target_power(bridge, trainer, value);
}

runtime::Task<WriteResult> write_sim(Bridge& bridge, ble::Trainer& trainer, const state::AppState& state) {
  // A pending ERG settle is dropped, so it never fires after a switch to SIM.
  clear_settle(bridge);
  const auto& gearbox = state.gearbox;
  const std::size_t gear = gearbox.current_gear();
  // The configured protocol decides, not the kind of trainer connected.
  if (state.config.trainer_protocol == "zwift") {
    const auto ratios = gearbox.gear_ratios();
    // A gear index beyond the ratio list falls back to a neutral 1.0.
    const double ratio = gear < ratios.size() ? ratios[gear] : 1.0;
    LOG_INFO(kTarget, "Trainer ← SIM gear_ratio={:.2f} (gear {})", ratio, gear);
    const auto policy = counted_write(bridge);
    auto result = co_await ble::write_trainer(policy, trainer.set_gear_ratio(gear_ratio_wire(ratio)));
    if (!result) LOG_WARN(kTarget, "Failed to set gear ratio: {}", result.error().text);
    co_return result;
  }
  const float grade = sim_grade(gear, gearbox.total_gears());
  LOG_INFO(kTarget, "Trainer ← SIM grade={:.1f}% (gear {})", grade, gear);
  const auto policy = counted_write(bridge);
  auto result = co_await ble::write_trainer(
      policy, trainer.set_simulation_params(kWindSpeed, grade, kRollingResistance, kWindResistance));
  if (!result) LOG_WARN(kTarget, "Failed to set simulation params: {}", result.error().text);
  co_return result;
}

}  // namespace

std::uint16_t erg_overshoot(std::uint16_t target, std::uint16_t previous, std::uint16_t min_watts,
                            std::uint16_t max_watts) {
  // The difference is taken in signed 32-bit, so a drop gives a negative change: going from 200 W
  // to 150 W gives -50, which becomes -15 and a value of 135.
  const float change = static_cast<float>(static_cast<std::int32_t>(target) - static_cast<std::int32_t>(previous));
  std::int64_t value =
      static_cast<std::int64_t>(target) + util::saturating_cast<std::int32_t>(change * kErgOvershootFactor);
  // The minimum is applied first and the maximum last, so when min_watts exceeds max_watts the
  // result is max_watts.
  if (value < min_watts) value = min_watts;
  if (value > max_watts) value = max_watts;
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint16_t>::max()));
}

float sim_grade(std::size_t gear, std::size_t total_gears) {
  // With 24 gears the span is 23, so gear 0 gives -11.5 %, gear 12 gives 0.5 %, and gear 23 gives
  // 11.5 %; with 0 gears the grade is the gear number itself.
  const float span = total_gears == 0 ? 0.0F : static_cast<float>(total_gears - 1);
  return static_cast<float>(gear) - span / 2.0F;
}

// For example, a ratio of 2.4 gives 24000.
std::uint32_t gear_ratio_wire(double ratio) { return util::saturating_cast<std::uint32_t>(ratio * 10000.0); }

runtime::Task<void> apply_to_trainer(Bridge& bridge, state::AppState& state) {
  const auto& slot = bridge.links().trainer;
  std::shared_ptr<ble::Trainer> trainer;
  WriteResult result;
  {
    // The shared_ptr is copied out so the instance written to can be compared with the slot's
    // content later.
    auto held = co_await slot->lock();
    trainer = held.get();
    // With no trainer connected, nothing is written and the failure count is left as it is.
    if (!trainer) co_return;
    const auto& mode = state.config.gear_mode;
    if (mode == "erg") {
      result = co_await write_erg(bridge, *trainer, state);
    } else if (mode == "sim") {
      result = co_await write_sim(bridge, *trainer, state);
    } else {
      clear_settle(bridge);
      LOG_INFO(kTarget, "Trainer ← ERG {}W (fallback)", state.gearbox.current_watts());
      result = co_await send_target_power(bridge, *trainer, state.gearbox.current_watts());
    }
  }
  // A refusal is an answer from a live link: it counts toward nothing, so no limit is reached.
  if (result || !result.error().counted || bridge.write_failures < kWriteFailureLimit) co_return;
  LOG_WARN(kTarget, "{} consecutive BLE write failures — disconnecting trainer for reconnect", bridge.write_failures);
  // The slot lock was released at the end of the block above and is taken again here, which is why
  // its content must be checked again.
  auto held = co_await slot->lock();
  // Another task may have put a fresh trainer in meanwhile; that one has done nothing wrong.
  if (held.get() == trainer) {
    // Its result is of no consequence and counts toward nothing.
    const ble::WritePolicy policy{time_limit(bridge), nullptr};
    co_await ble::write_trainer(policy, trainer->disconnect());
    held.take();
  }
  // The count is reset even when the slot now holds another trainer and nothing was disconnected.
  bridge.write_failures = 0;
}

runtime::Task<void> settle_erg(Bridge& bridge) {
  // Settling needs both the target and the deadline; clear_settle always resets the two together.
  if (!bridge.erg_settle_target || !bridge.erg_settle_deadline) co_return;
  if (bridge.links().clock->now() < *bridge.erg_settle_deadline) co_return;
  const std::uint16_t target = *bridge.erg_settle_target;
  // The settle is cleared before the write, so a failed settle write is not retried on the next
  // call.
  clear_settle(bridge);
  auto held = co_await bridge.links().trainer->lock();
  const auto trainer = held.get();
  if (!trainer) co_return;
  LOG_INFO(kTarget, "Trainer ← ERG {}W (overshoot settled)", target);
  const auto policy = counted_write(bridge);
  auto result = co_await ble::write_trainer(policy, trainer->set_target_power(target));
  // Counted, but the disconnect is left to the next failed write of apply_to_trainer.
  if (!result) LOG_WARN(kTarget, "Failed to settle ERG target: {}", result.error().text);
}

}  // namespace tandrel::bridge
