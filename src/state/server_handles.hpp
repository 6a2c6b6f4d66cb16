#pragma once
// The handles of the running cycling-app servers, through which the server commands start and
// stop them and the bridge reaches the DirCon server.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/cancellation_token.hpp"
#include "runtime/cell.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "state/dircon_command.hpp"

namespace tandrel::state {

// One running server, owned by whoever started it. The server task and every task it spawns
// hold clones of `cancel_token`, so cancelling it stops them all; dropping `tx` afterwards lets
// the queue end.
template <class Message>
struct ServerHandle {
  runtime::CancellationToken cancel_token;
  runtime::Sender<Message> tx;
  // Fired by the server task once it has released its listening socket, so a stop can wait for
  // the port to be free before the next start binds it.
  runtime::CancellationToken ended = {};
};

using DirconHandle = ServerHandle<DirconCommand>;
// MyWhoosh Link controls are JSON objects; the server writes them with their keys sorted.
using MyWhooshHandle = ServerHandle<nlohmann::json>;

// A server the program could not start when it started: "DirCon" or "MyWhoosh Link", and the
// error's text.
struct ServerStartFailure {
  std::string server;
  std::string error;
};

// A filled member does not prove that its server still runs: one whose bind failed has ended
// and its handle stays until the next start or stop.
struct ServerHandles {
  std::optional<DirconHandle> dircon_handle;
  std::optional<MyWhooshHandle> mywhoosh_handle;
  // The start-up attempt's failures, kept until the interface takes them to show the rider.
  std::vector<ServerStartFailure> startup_failures;
  // Fired once the start-up attempt has finished, also when it had nothing to start.
  runtime::CancellationToken startup_finished = {};
};

using ServerHandlesCell = std::shared_ptr<runtime::Cell<ServerHandles>>;
ServerHandlesCell make_server_handles();

// Sends a shift to the running DirCon server, waiting for room in its queue. The sender is
// copied under the lock and the lock released before the wait, so a full queue never holds up
// the server commands. Without a server the command is dropped silently; a closed queue (the
// server has ended) is logged at warn and the command dropped. Never fails.
runtime::Task<void> send_dircon(const ServerHandlesCell& handles, DirconCommand command);

}  // namespace tandrel::state
