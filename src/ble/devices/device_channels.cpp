/*
 * Sends the bridge a resync action, awaiting room in the channel and ignoring a failed send.
 */
#include "ble/devices/device_channels.hpp"

#include <utility>

namespace tandrel::ble {

runtime::Task<void> ask_for_resync(const ActionSender& actions) {
  Action resync{.kind = ActionKind::Resync};
  (void)co_await actions.send(std::move(resync));
}

}  // namespace tandrel::ble
