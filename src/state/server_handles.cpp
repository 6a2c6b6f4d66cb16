/*
 * Creates the shared cell of server handles and carries a DirCon shift from a command into the
 * running server's queue.
 */
#include "state/server_handles.hpp"

#include <utility>

#include "log/log.hpp"

namespace tandrel::state {

namespace {
constexpr const char* kTarget = "tandrel_app_lib::servers";
}

ServerHandlesCell make_server_handles() { return std::make_shared<runtime::Cell<ServerHandles>>(); }

runtime::Task<void> send_dircon(const ServerHandlesCell& handles, DirconCommand command) {
  std::optional<runtime::Sender<DirconCommand>> tx;
  {
    auto locked = co_await handles->lock();
    // The sender is copied so the lock is released when this block ends, before the send below
    // waits.
    if (locked->dircon_handle) tx = locked->dircon_handle->tx;
  }
  if (!tx) co_return;
  auto sent = co_await tx->send(std::move(command));
  // A failed send is only logged; the command is not retried.
  if (!sent) LOG_WARN(kTarget, "Dircon shift send failed: {}", sent.error());
}

}  // namespace tandrel::state
