/*
 * Reads an adapter event stream and matches disconnect events against one peripheral's address
 * text until cancellation or the end of the stream. Each pass first checks the token and the
 * stream without waiting, then suspends on the next event under the token.
 */
#include "ble/devices/disconnect_watch.hpp"

#include <optional>

#include "runtime/random_start.hpp"
#include "runtime/until_cancelled.hpp"

namespace tandrel::ble {

runtime::Task<std::expected<void, std::string>> watch_disconnects(Adapter& adapter, std::string id,
                                                                  runtime::CancellationToken token,
                                                                  std::function<void()> on_disconnect) {
  auto events = co_await adapter.events();
  if (!events) co_return std::unexpected(std::move(events.error()));
  for (;;) {
    // When an event and the token are both ready, neither is always preferred.
    std::optional<CentralEvent> event;
    if (runtime::first_ready([&] { return token.is_cancelled(); },
                             [&] { return (event = events->try_recv()).has_value(); }) == 0U) {
      break;
    }
    // Nothing is ready and the token has not fired, so the watcher waits for the next event or the
    // token.
    if (!event) {
      auto next = co_await runtime::until_cancelled(token, events->recv());
      if (!next || !*next) break;  // cancelled, or the adapter's event stream ended
      event = std::move(*next);
    }
    // Discovery and connection events, and disconnects of other devices, are skipped.
    if (event->kind == CentralEvent::Kind::DeviceDisconnected && to_string(event->id) == id) on_disconnect();
  }
  co_return std::expected<void, std::string>{};
}

}  // namespace tandrel::ble
