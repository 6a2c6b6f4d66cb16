#include "app/shared_state.hpp"

namespace tandrel::app {

SharedState build_shared_state(bridge::AppConfig config) {
  SharedState shared;
  shared.state = make_app_state(std::move(config));
  shared.ble_adapter = make_slot<std::shared_ptr<ble::Adapter>>();
  shared.trainer = make_slot<std::shared_ptr<ble::Trainer>>();
  shared.mywhoosh_tx = make_slot<std::shared_ptr<servers::MyWhooshSender>>();
  shared.square_cancel = make_slot<runtime::CancellationToken>();
  shared.trainer_cancel = SharedTrainerCancel{};
  return shared;
}

}  // namespace tandrel::app
