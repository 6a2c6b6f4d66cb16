#pragma once
#include "state/app_handle.hpp"
#include "state/connection_status.hpp"

namespace tandrel::commands {

// Emits "connection-update" with `status`; a refused emission is logged, never fatal.
void emit_connection_update(state::AppHandle& app, const state::ConnectionStatus& status);

}  // namespace tandrel::commands
