#pragma once
// The cycling-app servers as the server commands start them.
#include <memory>

#include <asio/any_io_executor.hpp>

#include "commands/server.hpp"
#include "runtime/clock.hpp"
#include "state/app_handle.hpp"

namespace tandrel::app {

// The DirCon and MyWhoosh Link servers run their tasks on `executor`; the DirCon server tells the
// windows of its virtual gear through `windows`.
commands::ServerStarters cycling_app_servers(asio::any_io_executor executor, std::shared_ptr<state::AppHandle> windows,
                                             std::shared_ptr<runtime::Clock> clock);

}  // namespace tandrel::app
