#pragma once
// The DirCon server: poses as a trainer to a cycling app over TCP, passes the app's control-point
// commands to the real trainer, notifies its readings once a second and turns the bridge's
// shifts into virtual gears.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "ble/devices/trainer.hpp"
#include "runtime/channel.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "state/app_handle.hpp"
#include "state/app_state.hpp"
#include "state/server_handles.hpp"

namespace tandrel::servers {

// What a server run reaches besides its own state.
struct DirconServerLinks {
  asio::any_io_executor executor;
  state::AppStateCell state;
  ble::TrainerSlot trainer;
  std::shared_ptr<state::AppHandle> app;  // told of the virtual gear; may be empty
  std::shared_ptr<runtime::Clock> clock;
};

// Spawns the server task and returns its handle at once; binding happens inside the task, and a
// bind failure reaches only the log. The drivetrain is the one kept for this run.
// Sound behaviour: port 0 (a port the system would choose, which no app could be told) is refused.
// The handle's `ended` fires once the task has closed its listening socket; `bind_outcome`, when
// given, receives "" once the server listens or the bind failure's log text.
std::expected<state::DirconHandle, std::string> start_dircon_server(std::uint16_t port, std::string cycling_app,
                                                                    DirconServerLinks links,
                                                                    std::vector<std::uint8_t> chainrings,
                                                                    std::vector<std::uint8_t> cassette,
                                                                    runtime::Sender<std::string> bind_outcome = {});

// The same, answering once the server listens: its handle, or the bind failure's text (the task
// has then ended).
runtime::Task<std::expected<state::DirconHandle, std::string>> start_listening_dircon_server(
    std::uint16_t port, std::string cycling_app, DirconServerLinks links, std::vector<std::uint8_t> chainrings,
    std::vector<std::uint8_t> cassette);

// Stopping: cancel the handle's token, then drop the handle.
void stop_dircon_server(state::DirconHandle handle);

}  // namespace tandrel::servers
