#pragma once
// The cycling-app servers as the server commands start them.
#include "commands/server.hpp"

namespace tandrel::app {

commands::ServerStarters cycling_app_servers();

}  // namespace tandrel::app
