#pragma once
#include "app/app_handle.hpp"
#include "bridge/connection_status.hpp"

namespace tandrel::commands {

// Emits "connection-update" with `status`; a refused emission is logged, never fatal.
void emit_connection_update(app::AppHandle& app, const bridge::ConnectionStatus& status);

}  // namespace tandrel::commands
