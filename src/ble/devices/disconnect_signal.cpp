/*
 * Keeps the permit as a capacity-one channel, where a full buffer is the stored permit.
 */
#include "ble/devices/disconnect_signal.hpp"

namespace tandrel::ble {

DisconnectSignal::DisconnectSignal() {
  auto [tx, rx] = runtime::channel<std::monostate>(1);
  tx_ = std::move(tx);
  rx_ = std::move(rx);
}

// A second give finds the buffer full, and its try_send result is dropped.
void DisconnectSignal::give() const { (void)tx_.try_send(std::monostate{}); }

runtime::Task<void> DisconnectSignal::wait() { (void)co_await rx_.recv(); }

bool DisconnectSignal::try_take() { return rx_.try_recv().has_value(); }

}  // namespace tandrel::ble
