#pragma once
// The MyWhoosh Link server: a TCP server that MyWhoosh connects to, which writes each control the
// bridge queues as one line to the connected client.
//
// One client at a time, and the newest connection wins: the game reconnects after a restart while
// its old connection may still look open. Controls that come while no client is connected wait
// for the next one (see waiting_controls.hpp). A write that takes longer than 5 s drops the
// client, so a client that stopped reading never holds up the server or its stop. Accept errors
// back off from 100 ms to 1 s. Logs under `tandrel_app_lib::servers::mywhoosh`.
#include <cstdint>
#include <memory>

#include <asio/any_io_executor.hpp>

#include <expected>
#include <string>

#include "runtime/channel.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "state/server_handles.hpp"

namespace tandrel::servers {

// Starts the server task on `executor` and returns at once; binding to 0.0.0.0:`port` happens in
// the task (a port still held by a server being stopped is tried again for up to a second). Stop
// it by cancelling the handle's token and then dropping every sender of its queue. Never fails:
// a bind failure is logged and ends the task, after which sends into the queue fail.
// The handle's `ended` fires once the task has closed its listening socket; `bind_outcome`, when
// given, receives "" once the server listens or the bind failure's log text.
state::MyWhooshHandle start_mywhoosh_server(std::uint16_t port, asio::any_io_executor executor,
                                            std::shared_ptr<runtime::Clock> clock,
                                            runtime::Sender<std::string> bind_outcome = {});

// The same, answering once the server listens: its handle, or the bind failure's text (the task
// has then ended).
runtime::Task<std::expected<state::MyWhooshHandle, std::string>> start_listening_mywhoosh_server(
    std::uint16_t port, asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock);

}  // namespace tandrel::servers
