/*
 * Builds the starters that the server commands call to bring up the cycling-app servers. Each
 * starter is a lambda that captures the shared executor and clock, and for DirCon the window
 * handle. The per-launch values are supplied only when a command starts a server.
 */
#include "app/server_starters.hpp"

#include <utility>

#include "servers/dircon/dircon_server.hpp"
#include "servers/mdns/local_ipv4.hpp"
#include "servers/mywhoosh/mywhoosh_server.hpp"

namespace tandrel::app {

commands::ServerStarters cycling_app_servers(asio::any_io_executor executor, std::shared_ptr<state::AppHandle> windows,
                                             std::shared_ptr<runtime::Clock> clock) {
  commands::ServerStarters starters;
  // The starter copies its captures, so it can be called any number of times. Each call moves the
  // launch's own state, trainer, chainrings and cassette into that one server.
  starters.dircon = [executor, windows, clock](commands::DirconLaunch launch) {
    return servers::start_listening_dircon_server(launch.port, std::move(launch.cycling_app),
                                                  servers::DirconServerLinks{.executor = executor,
                                                                             .state = std::move(launch.state),
                                                                             .trainer = std::move(launch.trainer),
                                                                             .app = windows,
                                                                             .clock = clock},
                                                  std::move(launch.chainrings), std::move(launch.cassette));
  };
  // MyWhoosh Link gets only the port, executor and clock: it takes no window handle and no
  // trainer.
  starters.mywhoosh = [executor, clock](std::uint16_t port) {
    return servers::start_listening_mywhoosh_server(port, executor, clock);
  };
  // The address is looked up again at each call, so a changed network shows up the next time a
  // server starts.
  starters.local_ip = [] { return servers::ipv4_text(servers::local_ipv4()); };
  return starters;
}

}  // namespace tandrel::app
