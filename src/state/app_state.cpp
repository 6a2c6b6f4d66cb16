/*
 * Builds the shared application state cell and takes the state and trainer locks in the one
 * allowed order.
 */
#include "state/app_state.hpp"

namespace tandrel::state {

// gearbox is built from the config member, already moved in because config is declared first.
AppState::AppState(config::AppConfig loaded)
    : config(std::move(loaded)), gearbox(state::Gearbox::from_config(config)) {}

AppStateCell make_app_state(config::AppConfig loaded) {
  return std::make_shared<runtime::Cell<AppState>>(std::move(loaded));
}

runtime::Task<StateAndTrainer> lock_state_then_trainer(const AppStateCell& state, const ble::TrainerSlot& trainer) {
  // State lock first, then trainer slot, as the header's lock order requires.
  auto state_guard = co_await state->lock();
  auto trainer_guard = co_await trainer->lock();
  co_return StateAndTrainer{std::move(state_guard), std::move(trainer_guard)};
}

}  // namespace tandrel::state
