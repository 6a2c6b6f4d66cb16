/*
 * Builds the shared state. Each slot starts empty, and then the bridge is created on those same
 * slots, so later writes to the trainer, MyWhoosh sender or server handles are seen by the bridge.
 * The bridge is stored in its own slot last, after its channels have been copied out.
 */
#include "app/shared_state.hpp"

#include <utility>

namespace tandrel::app {

SharedState build_shared_state(bridge::AppConfig config, BridgeSupport support) {
  SharedState shared;
  shared.state = make_app_state(std::move(config));
  shared.server_handles = servers::make_server_handles();
  shared.ble_adapter = make_slot<std::shared_ptr<ble::Adapter>>();
  shared.trainer = make_slot<std::shared_ptr<ble::Trainer>>();
  shared.mywhoosh_tx = make_slot<std::shared_ptr<servers::MyWhooshSender>>();
  shared.square_cancel = make_slot<runtime::CancellationToken>();
  shared.trainer_cancel = SharedTrainerCancel{};
  // The links copy the slot references, not their contents, so the bridge and the commands share
  // one trainer slot.
  auto bridge = bridge::Bridge::create(bridge::BridgeLinks{
      .trainer = shared.trainer,
      .mywhoosh_tx = shared.mywhoosh_tx,
      .server_handles = shared.server_handles,
      .keyboard = std::make_shared<bridge::Keyboard>(std::move(support.keyboard)),
      .clock = std::move(support.clock),
  });
  // The channels are copied before the bridge is moved into its slot below.
  shared.channels = bridge->channels();
  shared.bridge = make_slot<std::shared_ptr<bridge::Bridge>>();
  // Nothing else can hold the new slot yet.
  auto held = shared.bridge->try_lock();
  **held = std::move(bridge);
  // The bridge slot has been filled by this point, so every copy of the returned state sees the
  // bridge.
  return shared;
}

}  // namespace tandrel::app
