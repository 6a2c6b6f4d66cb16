#pragma once
// The server commands: start and stop the DirCon and MyWhoosh Link servers, and the address under
// which a cycling app reaches this machine. Logs under `tandrel_app_lib::commands::server`.
//
// A stop cancels the server and waits (at most kServerEndWait) until it has released its port;
// a start first stops the server it replaces that way, then starts the new one and answers once
// it listens, so a stop followed by a start on the same port binds, and a failed bind reaches the
// caller as an error.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ble/devices/trainer.hpp"
#include "commands/command_result.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "state/app_state.hpp"
#include "state/server_handles.hpp"

namespace tandrel::commands {

inline constexpr std::uint16_t kDirconPort = 36866;
inline constexpr std::uint16_t kMyWhooshPort = 51234;
inline constexpr std::chrono::seconds kServerEndWait{2};
// How long taking the start-up failures waits for the start-up attempt to finish.
inline constexpr std::chrono::seconds kStartupAttemptWait{10};

// What the DirCon server is started with: the drivetrain is the one configured at the start.
struct DirconLaunch {
  std::uint16_t port = 0;
  std::string cycling_app;
  state::AppStateCell state;
  ble::TrainerSlot trainer;
  std::vector<std::uint8_t> chainrings;
  std::vector<std::uint8_t> cassette;
};

// What the commands need of the cycling-app servers. Each start binds, then answers with the
// running server's handle, or with the bind error's text when the server could not listen.
struct ServerStarters {
  std::function<runtime::Task<std::expected<state::DirconHandle, std::string>>(DirconLaunch)> dircon;
  std::function<runtime::Task<std::expected<state::MyWhooshHandle, std::string>>(std::uint16_t port)> mywhoosh;
  // The outbound IPv4 address as dotted-decimal text; "127.0.0.1" when there is none.
  std::function<std::string()> local_ip;
};

// The shared states the server commands take.
struct ServerStates {
  state::AppStateCell state;
  state::ServerHandlesCell handles;
  ble::TrainerSlot trainer;
  state::MyWhooshSenderSlot mywhoosh_tx;
  std::shared_ptr<runtime::Clock> clock;
};

runtime::Task<CommandResult> start_dircon(std::uint16_t port, std::string cycling_app, ServerStates states,
                                          ServerStarters starters);
runtime::Task<CommandResult> stop_dircon(ServerStates states);
runtime::Task<CommandResult> get_local_ip(ServerStarters starters);
runtime::Task<CommandResult> start_mywhoosh(std::uint16_t port, ServerStates states, ServerStarters starters);
runtime::Task<CommandResult> stop_mywhoosh(ServerStates states);

// Sound behaviour: a program started in the application mode "bridge" serves the stored cycling
// app at once, as choosing that app in the interface does: DirCon, plus MyWhoosh Link for
// "MyWhoosh". Failures are logged and kept in the server handles for the interface; the attempt
// then fires `startup_finished`. Starts nothing in any other mode.
runtime::Task<void> start_servers_for_stored_app(ServerStates states, ServerStarters starters);

// Sound behaviour: the start-up attempt's failures reach the rider. Waits (at most
// kStartupAttemptWait) for the attempt to finish, then answers with its failures as
// [{"server", "error"}] and forgets them, so a reloaded page does not tell them again.
runtime::Task<CommandResult> take_server_start_failures(ServerStates states);

}  // namespace tandrel::commands
