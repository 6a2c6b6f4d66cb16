/*
 * Starts and stops the two cycling-app servers through the injected starters, keeping their
 * handles in the shared server-handles cell. Each start or stop holds that cell's lock across the
 * whole stop, wait and start sequence, so two commands cannot interleave on the same handle.
 * stop_and_wait cancels a server, then races its ended token against a clock sleep. The MyWhoosh
 * sender slot is filled after a successful start and emptied on stop or failure. At startup,
 * start_servers_for_stored_app records failures and fires startup_finished, which
 * take_server_start_failures waits on.
 */
#include "commands/server.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/config_model.hpp"
#include "log/log.hpp"
#include "runtime/until_cancelled.hpp"
#include "state/mywhoosh_sender.hpp"

namespace tandrel::commands {

namespace {

constexpr auto kTarget = "tandrel_app_lib::commands::server";
// The answer of get_local_ip when no local_ip function was supplied.
constexpr auto kNoRoute = "127.0.0.1";

// Cancels the server, lets go of its handle and waits, bounded, until it has released its port.
template <class Message>
runtime::Task<void> stop_and_wait(std::optional<state::ServerHandle<Message>> handle, runtime::Clock& clock,
                                  const char* which) {
  if (!handle) co_return;
  handle->cancel_token.cancel();
  // The token is taken before the handle is reset, because the wait below still needs it once the
  // handle is gone.
  const runtime::CancellationToken ended = handle->ended;
  handle.reset();
  auto waiting = clock.sleep(kServerEndWait);
  // A true result is logged as the server not ending within kServerEndWait, 2 s. The command
  // carries on either way.
  if (co_await runtime::until_cancelled(ended, std::move(waiting))) {
    LOG_WARN(kTarget, "{} server did not end within {}s", which, kServerEndWait.count());
  }
}

runtime::Task<void> put_mywhoosh_sender(const state::MyWhooshSenderSlot& slot,
                                        std::shared_ptr<state::MyWhooshSender> sender) {
  // A null sender empties the slot with reset rather than storing it.
  auto held = co_await slot->lock();
  if (sender) {
    *held = std::move(sender);
  } else {
    held->reset();
  }
}

}  // namespace

runtime::Task<CommandResult> start_dircon(std::uint16_t port, std::string cycling_app, ServerStates states,
                                          ServerStarters starters) {
  // Sound behaviour: port 0 would listen on a port nobody announced.
  if (port == 0) co_return std::unexpected(std::string("Dircon server needs a port from 1 to 65535, not 0"));
  LOG_INFO(kTarget, "Starting Dircon server on port {} for {}", port, cycling_app);
  DirconLaunch launch;
  launch.port = port;
  launch.cycling_app = std::move(cycling_app);
  launch.state = states.state;
  launch.trainer = states.trainer;
  {
    // The drivetrain is read under the AppState lock, which is released before the handles lock is
    // taken. The server starts with the gears configured at this moment.
    auto held = co_await states.state->lock();
    launch.chainrings = held->config.drivetrain_chainrings;
    launch.cassette = held->config.drivetrain_cassette;
  }
  // The handles lock stays held until the coroutine returns, covering both the stop of the old
  // server and the start of the new one.
  auto handles = co_await states.handles->lock();
  auto replaced = std::exchange(handles->dircon_handle, std::nullopt);
  co_await stop_and_wait(std::move(replaced), *states.clock, "Dircon");
  // Checked after the old server is stopped, so a missing starter still leaves no DirCon server
  // running.
  if (!starters.dircon) co_return std::unexpected(std::string("Dircon server is not available"));
  auto started = co_await starters.dircon(std::move(launch));
  if (!started) co_return std::unexpected(std::move(started.error()));
  // Stored only on success. On failure the slot stays empty, since the old handle was already
  // taken out above.
  handles->dircon_handle = std::move(*started);
  co_return nullptr;
}

runtime::Task<CommandResult> stop_dircon(ServerStates states) {
  auto handles = co_await states.handles->lock();
  auto running = std::exchange(handles->dircon_handle, std::nullopt);
  if (!running) co_return nullptr;
  co_await stop_and_wait(std::move(running), *states.clock, "Dircon");
  LOG_INFO(kTarget, "Dircon server stopped");
  co_return nullptr;
}

runtime::Task<CommandResult> get_local_ip(ServerStarters starters) {
  co_return nlohmann::ordered_json(starters.local_ip ? starters.local_ip() : std::string(kNoRoute));
}

runtime::Task<CommandResult> start_mywhoosh(std::uint16_t port, ServerStates states, ServerStarters starters) {
  LOG_INFO(kTarget, "Starting MyWhoosh Link server on port {}", port);
  auto handles = co_await states.handles->lock();
  auto replaced = std::exchange(handles->mywhoosh_handle, std::nullopt);
  co_await stop_and_wait(std::move(replaced), *states.clock, "MyWhoosh");
  // Starts as the unavailable error, so a missing starter takes the same failure path as a failed
  // bind and clears the sender.
  std::expected<state::MyWhooshHandle, std::string> started =
      std::unexpected(std::string("MyWhoosh Link server is not available"));
  if (starters.mywhoosh) started = co_await starters.mywhoosh(port);
  if (!started) {
    // The sender of the stopped server goes with it, so the bridge drops controls meanwhile.
    co_await put_mywhoosh_sender(states.mywhoosh_tx, nullptr);
    co_return std::unexpected(std::move(started.error()));
  }
  // Wraps the new server's tx in a shared sender before the handle is moved into the slot.
  auto sender = std::make_shared<state::MyWhooshSender>(started->tx);
  co_await put_mywhoosh_sender(states.mywhoosh_tx, std::move(sender));
  handles->mywhoosh_handle = std::move(*started);
  co_return nullptr;
}

runtime::Task<CommandResult> stop_mywhoosh(ServerStates states) {
  auto handles = co_await states.handles->lock();
  auto running = std::exchange(handles->mywhoosh_handle, std::nullopt);
  const bool was_running = running.has_value();
  // The sender is cleared below even when nothing was running, so a stop always leaves the sender
  // slot empty.
  if (running) running->cancel_token.cancel();
  // Every sender gone closes the queue, which ends a client's service at once.
  co_await put_mywhoosh_sender(states.mywhoosh_tx, nullptr);
  if (!was_running) co_return nullptr;
  co_await stop_and_wait(std::move(running), *states.clock, "MyWhoosh");
  LOG_INFO(kTarget, "MyWhoosh server stopped");
  co_return nullptr;
}

namespace {

// Starts the stored app's servers in bridge mode; answers with what could not start.
runtime::Task<std::vector<state::ServerStartFailure>> serve_stored_app(ServerStates states, ServerStarters starters) {
  std::vector<state::ServerStartFailure> failures;
  bool bridge_mode = false;
  std::string cycling_app;
  {
    auto held = co_await states.state->lock();
    bridge_mode = config::is_bridge_mode(held->config);
    cycling_app = held->config.cycling_app;
  }
  // Outside bridge mode no server is started and the list is empty. The caller still fires
  // startup_finished.
  if (!bridge_mode) co_return failures;
  LOG_INFO(kTarget, "Bridge mode: serving {} from the start", cycling_app);
  // Decided before cycling_app is moved into start_dircon. For "MyWhoosh" this starts DirCon on
  // 36866, then MyWhoosh Link on 51234.
  const bool mywhoosh = cycling_app == "MyWhoosh";
  if (auto started = co_await start_dircon(kDirconPort, std::move(cycling_app), states, starters); !started) {
    LOG_WARN(kTarget, "Failed to start the Dircon server: {}", started.error());
    failures.push_back({.server = "DirCon", .error = started.error()});
  }
  if (!mywhoosh) co_return failures;
  if (auto started = co_await start_mywhoosh(kMyWhooshPort, states, starters); !started) {
    LOG_WARN(kTarget, "Failed to start the MyWhoosh Link server: {}", started.error());
    failures.push_back({.server = "MyWhoosh Link", .error = started.error()});
  }
  co_return failures;
}

}  // namespace

runtime::Task<void> start_servers_for_stored_app(ServerStates states, ServerStarters starters) {
  auto failures = co_await serve_stored_app(states, std::move(starters));
  // Failures are stored before startup_finished fires, both under the handles lock, so a waiter
  // that wakes finds the full list.
  auto handles = co_await states.handles->lock();
  handles->startup_failures = std::move(failures);
  handles->startup_finished.cancel();
}

runtime::Task<CommandResult> take_server_start_failures(ServerStates states) {
  runtime::CancellationToken finished;
  {
    auto handles = co_await states.handles->lock();
    finished = handles->startup_finished;
  }
  // If the attempt never finishes, the answer after 10 s holds whatever failures are stored by
  // then, possibly none.
  auto waiting = states.clock->sleep(kStartupAttemptWait);
  if (co_await runtime::until_cancelled(finished, std::move(waiting))) {
    LOG_WARN(kTarget, "The servers' start-up attempt did not finish within {}s", kStartupAttemptWait.count());
  }
  auto handles = co_await states.handles->lock();
  nlohmann::ordered_json failures = nlohmann::ordered_json::array();
  // exchange empties the stored list, so a second call answers with [].
  for (auto& failure : std::exchange(handles->startup_failures, {})) {
    failures.push_back({{"server", std::move(failure.server)}, {"error", std::move(failure.error)}});
  }
  co_return failures;
}

}  // namespace tandrel::commands
