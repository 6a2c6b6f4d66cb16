/*
 * Builds the payload with ConnectionStatus's to_json overload and emits it as
 * kConnectionUpdateEvent; the device commands call it while holding the AppState lock, so each
 * payload matches that moment's state.
 */
#include "commands/device_status.hpp"

#include "log/log.hpp"
#include "state/events.hpp"

namespace tandrel::commands {

void emit_connection_update(state::AppHandle& app, const state::ConnectionStatus& status) {
  nlohmann::ordered_json payload;
  to_json(payload, status);
  if (auto emitted = app.emit(state::kConnectionUpdateEvent, payload); !emitted) {
    LOG_WARN("tandrel_app_lib::commands::device", "Failed to emit connection-update: {}", emitted.error());
  }
}

}  // namespace tandrel::commands
