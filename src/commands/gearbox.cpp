#include "commands/gearbox.hpp"

#include <functional>
#include <utility>

#include "ble/devices/device_channels.hpp"
#include "config/config_model.hpp"
#include "state/events.hpp"

namespace tandrel::commands {

namespace {

using Operation = std::function<state::GearboxState(state::Gearbox&, state::Gearbox::TimePoint now)>;

// Applies `operation` under the AppState lock and emits its state before letting go. Sound
// behaviour: when the target changed outside the bridge mode, the bridge is asked for "_resync"
// (after the lock is released, since the bridge takes it to write), so the trainer does what the
// windows show.
runtime::Task<CommandResult> change_gearbox(GearboxAccess access, Operation operation) {
  state::GearboxState changed;
  bool trainer_follows = false;
  {
    auto held = co_await access.state->lock();
    const auto before = held->gearbox.snapshot();
    changed = operation(held->gearbox, access.clock->now());
    emit_gearbox_state(access.app, changed);
    trainer_follows = !config::is_bridge_mode(held->config) &&
                      (changed.current_gear != before.current_gear || changed.current_watts != before.current_watts);
  }
  if (trainer_follows) co_await ble::ask_for_resync(access.channels.action_tx);
  co_return nlohmann::ordered_json(changed);
}

}  // namespace

void emit_gearbox_state(state::AppHandle& app, const state::GearboxState& shown) {
  (void)app.emit(state::kGearboxUpdateEvent, nlohmann::ordered_json(shown));
}

runtime::Task<CommandResult> fine_adjust(std::int32_t direction, GearboxAccess access) {
  return change_gearbox(std::move(access), [direction](state::Gearbox& gearbox, state::Gearbox::TimePoint now) {
    return gearbox.fine_adjust(direction, now);
  });
}

runtime::Task<CommandResult> shift_gear(std::int32_t direction, GearboxAccess access) {
  return change_gearbox(std::move(access), [direction](state::Gearbox& gearbox, state::Gearbox::TimePoint now) {
    return gearbox.shift(direction, now);
  });
}

runtime::Task<CommandResult> start_ramp(std::int32_t direction, GearboxAccess access) {
  return change_gearbox(std::move(access), [direction](state::Gearbox& gearbox, state::Gearbox::TimePoint) {
    gearbox.start_ramp(direction);
    return gearbox.snapshot();
  });
}

runtime::Task<CommandResult> stop_ramp(GearboxAccess access) {
  return change_gearbox(std::move(access),
                        [](state::Gearbox& gearbox, state::Gearbox::TimePoint) { return gearbox.ramp_stop(); });
}

runtime::Task<CommandResult> get_gearbox_state(state::AppStateCell state) {
  state::GearboxState shown;
  {
    auto held = co_await state->lock();
    shown = held->gearbox.snapshot();
  }
  co_return nlohmann::ordered_json(shown);
}

}  // namespace tandrel::commands
