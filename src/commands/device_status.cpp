#include "commands/device_status.hpp"

#include "app/log.hpp"
#include "bridge/events.hpp"

namespace tandrel::commands {

void emit_connection_update(app::AppHandle& app, const bridge::ConnectionStatus& status) {
  nlohmann::ordered_json payload;
  to_json(payload, status);
  if (auto emitted = app.emit(bridge::kConnectionUpdateEvent, payload); !emitted) {
    LOG_WARN("tandrel_app_lib::commands::device", "Failed to emit connection-update: {}", emitted.error());
  }
}

}  // namespace tandrel::commands
