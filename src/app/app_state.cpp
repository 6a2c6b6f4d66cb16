/*
 * Builds the shared application state cell and takes the state and trainer locks together, always
 * in the same order.
 */
#include "app/app_state.hpp"

namespace tandrel::app {

// The gearbox is built from the stored `config` member, because `loaded` has already been moved
// from at that point.
AppState::AppState(bridge::AppConfig loaded)
    : config(std::move(loaded)), gearbox(bridge::Gearbox::from_config(config)) {}

AppStateCell make_app_state(bridge::AppConfig loaded) {
  return std::make_shared<runtime::Cell<AppState>>(std::move(loaded));
}

// State is locked first, then trainer. Two tasks taking the pair in opposite orders could each
// wait forever on the lock the other holds.
runtime::Task<StateAndTrainer> lock_state_then_trainer(const AppStateCell& state,
                                                       const TrainerSlot& trainer) {
  auto state_guard = co_await state->lock();
  auto trainer_guard = co_await trainer->lock();
  co_return StateAndTrainer{std::move(state_guard), std::move(trainer_guard)};
}

}  // namespace tandrel::app
