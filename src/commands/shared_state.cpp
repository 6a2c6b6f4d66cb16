/*
 * Fills every SharedState member with a fresh cell or slot and seeds the AppState cell with the
 * configuration and the load problem. It then creates the Bridge over references to the same
 * trainer, sender and server-handle slots, so whatever the commands later put in those slots is
 * what the Bridge uses.
 */
#include "commands/shared_state.hpp"

#include <utility>

namespace tandrel::commands {

SharedState build_shared_state(config::AppConfig config, BridgeSupport support,
                               std::optional<config::ConfigLoadProblem> load_problem) {
  SharedState shared;
  shared.state = state::make_app_state(std::move(config));
  {
    auto held = shared.state->try_lock();  // nothing else can hold the new cell yet
    (*held)->config_load_problem = std::move(load_problem);
  }
  shared.server_handles = state::make_server_handles();
  shared.ble_adapter = runtime::make_slot<std::shared_ptr<ble::Adapter>>();
  shared.trainer = runtime::make_slot<std::shared_ptr<ble::Trainer>>();
  shared.mywhoosh_tx = runtime::make_slot<std::shared_ptr<state::MyWhooshSender>>();
  shared.square_cancel = runtime::make_slot<runtime::CancellationToken>();
  // Unlike the members around it, this is a value-constructed member, not a slot made by
  // make_slot.
  shared.trainer_cancel = state::SharedTrainerCancel{};
  // The links hold copies of the counted references, not new slots, so the Bridge and the commands
  // share each slot.
  auto bridge = bridge::Bridge::create(bridge::BridgeLinks{
      .trainer = shared.trainer,
      .mywhoosh_tx = shared.mywhoosh_tx,
      .server_handles = shared.server_handles,
      .keyboard = std::make_shared<bridge::Keyboard>(std::move(support.keyboard)),
      .clock = std::move(support.clock),
  });
  // The senders are taken while `bridge` is still a local, before it is moved into its slot.
  shared.channels = bridge->channels();
  shared.bridge = runtime::make_slot<std::shared_ptr<bridge::Bridge>>();
  // Nothing else can hold the new slot yet.
  auto held = shared.bridge->try_lock();
  // The slot's lock is held until `held` is destroyed when the function returns.
  held->put(std::move(bridge));
  return shared;
}

}  // namespace tandrel::commands
