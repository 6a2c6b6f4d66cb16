/*
 * Runs one DirCon server. It binds the TCP listener, retrying a busy port, and reports the outcome
 * on bind_outcome. It then builds the client registry and gear state, advertises over mDNS and
 * starts the notifier. Three helper tasks feed accepted sockets, accept errors, gear commands and
 * the stop signal into one event channel, and the main loop handles these one at a time. So
 * admitting a client and applying a shift never overlap. Stopping cancels a child token that ends
 * the helpers, withdraws the advertisement and closes the listener.
 */
#include "servers/dircon/dircon_server.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "log/log.hpp"
#include "runtime/spawn.hpp"
#include "runtime/until_cancelled.hpp"
#include "servers/dircon/client_places.hpp"
#include "servers/dircon/client_registry.hpp"
#include "servers/dircon/dircon_connection.hpp"
#include "servers/dircon/dircon_gears.hpp"
#include "servers/dircon/dircon_notifier.hpp"
#include "servers/dircon/dircon_session.hpp"
#include "servers/mdns/advertise_dircon.hpp"
#include "servers/peer_log.hpp"
#include "servers/server_signals.hpp"

namespace tandrel::servers {

namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

constexpr auto kTarget = "tandrel_app_lib::servers::dircon";
// A restart binds the port its predecessor is just letting go of: a busy port is tried again
// for this long before the bind counts as failed.
constexpr auto kBindRetry = 100ms;
// Ten attempts 100 ms apart give a busy port about a second to free up.
constexpr int kBindAttempts = 10;
// Sound behaviour: an accept error backs off instead of spinning.
constexpr auto kAcceptBackoffFirst = 100ms;
constexpr auto kAcceptBackoffMax = 1000ms;

struct Accepted {
  std::shared_ptr<Socket> socket;
  tcp::endpoint peer;
};
struct AcceptFailed {
  std::string text;
};
struct ServerStop {};
using ServerEvent = std::variant<Accepted, AcceptFailed, state::DirconCommand, ServerStop>;

// Everything dircon_server owns for one run; rx is later moved to forward_commands.
struct ServerRun {
  std::uint16_t port;
  std::string cycling_app;
  DirconServerLinks links;
  std::vector<std::uint8_t> chainrings;
  std::vector<std::uint8_t> cassette;
  runtime::CancellationToken token;
  runtime::Receiver<state::DirconCommand> rx;
  ServerSignals signals;
};

runtime::Task<std::expected<tcp::acceptor, std::string>> bind_listener(std::uint16_t port, runtime::Clock& clock,
                                                                       runtime::CancellationToken token) {
  const auto executor = co_await asio::this_coro::executor;
  std::error_code error;
  for (int attempt = 1;; ++attempt) {
    // Each attempt uses a new acceptor, and each setup step runs only if the one before it
    // succeeded.
    tcp::acceptor acceptor(executor);
    const tcp::endpoint endpoint(tcp::v4(), port);
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (!error) co_return std::move(acceptor);
    // Only a busy port is tried again. Any other error, a tenth failure, or cancellation during
    // the pause returns the last error.
    if (error != asio::error::address_in_use || attempt >= kBindAttempts) break;
    if (!co_await runtime::until_cancelled(token, clock.sleep(kBindRetry))) break;
  }
  co_return std::unexpected(error.message());
}

runtime::Task<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, std::shared_ptr<runtime::Clock> clock,
                                runtime::Sender<ServerEvent> out, runtime::CancellationToken done) {
  auto backoff = kAcceptBackoffFirst;
  for (;;) {
    auto socket = std::make_shared<Socket>(acceptor->get_executor());
    tcp::endpoint peer;
    auto accepted = co_await runtime::until_cancelled(
        done, acceptor->async_accept(*socket, peer, asio::experimental::as_tuple(asio::use_awaitable)));
    // Cancellation ends the loop.
    if (!accepted) co_return;
    auto [error] = *accepted;
    if (!error) {
      backoff = kAcceptBackoffFirst;
      ServerEvent event(Accepted{std::move(socket), peer});
      // A failed send means the event receiver is gone, so the loop ends.
      if (!co_await out.send(std::move(event))) co_return;
      continue;
    }
    ServerEvent event(AcceptFailed{error.message()});
    if (!co_await out.send(std::move(event))) co_return;
    if (!co_await runtime::until_cancelled(done, clock->sleep(backoff))) co_return;
    // Backoff doubles after each consecutive error, 100, 200, 400, 800, then 1000 ms, and returns
    // to 100 ms after a successful accept.
    backoff = std::min<std::chrono::milliseconds>(backoff * 2, kAcceptBackoffMax);
  }
}

runtime::Task<void> forward_commands(runtime::Receiver<state::DirconCommand> rx, runtime::Sender<ServerEvent> out,
                                     runtime::CancellationToken done) {
  for (;;) {
    auto command = co_await runtime::until_cancelled(done, rx.recv());
    // A closed queue is no stop: the server serves on without commands.
    if (!command || !*command) co_return;
    ServerEvent event(std::move(**command));
    if (!co_await out.send(std::move(event))) co_return;
  }
}

runtime::Task<void> watch_stop(runtime::CancellationToken token, runtime::Sender<ServerEvent> out) {
  co_await token.cancelled();
  ServerEvent event(ServerStop{});
  (void)co_await out.send(std::move(event));
}

void log_refusal(PeerLog& lines, PlaceLimit limit, const std::string& address, const std::string& peer) {
  // Reports which limit caused the refusal: the per-address share or the total client count.
  if (limit == PlaceLimit::AddressShare) {
    lines.warn(kTarget, "Dircon: {} already holds {} connections, refusing {}", address, kMaxClientsPerAddress, peer);
  } else {
    lines.warn(kTarget, "Dircon: client limit of {} reached, refusing {}", kMaxClients, peer);
  }
}

void log_replacement(PeerLog& lines, PlaceLimit limit, const DirconClientEntry& replaced, std::chrono::seconds quiet,
                     const std::string& peer) {
  if (limit == PlaceLimit::AddressShare) {
    lines.warn(kTarget, "Dircon: {} already holds {} connections, closing {} (quiet for {} s) for {}", replaced.address,
               kMaxClientsPerAddress, replaced.peer, quiet.count(), peer);
  } else {
    lines.warn(kTarget, "Dircon: client limit of {} reached, closing {} (quiet for {} s) for {}", kMaxClients,
               replaced.peer, quiet.count(), peer);
  }
}

runtime::Task<void> admit(const ServerRun& run, Accepted accepted, const ClientRegistry& clients, const GearCell& gears,
                          const std::shared_ptr<PeerLog>& lines, std::uint64_t& next_client_id) {
  const auto peer = peer_text(accepted.peer);
  // The listener takes IPv4 alone, so the address needs no unmapping.
  auto address = accepted.peer.address().to_string();
  std::error_code ignored;
  // The registry lock is held from the choice until the new entry is inserted, so the places
  // counted are still the places filled.
  auto held = co_await clients->lock();
  const auto now = run.links.clock->now();
  // Sound behaviour: when every place is taken, the client that has sent nothing for longest,
  // and for 10 s at least, gives its place to the newcomer, so connections that spoke once and
  // then keep quiet cannot lock the cycling app out; and no remote address holds more than its
  // share, so one busy host cannot either. Dropping the entry given up closes its queue, which
  // ends its session.
  std::vector<HeldPlace> places;
  places.reserve(held->size());
  // Only each client's address and last-heard time go to choose_place.
  for (const auto& entry : *held) places.push_back(HeldPlace{entry.address, entry.heard->get()});
  const auto choice = choose_place(places, address, now);
  if (const auto* none = std::get_if<NoPlace>(&choice)) {
    // The lock is released before logging and closing the socket.
    held.unlock();
    log_refusal(*lines, none->limit, address, peer);
    accepted.socket->close(ignored);
    co_return;
  }
  const auto* take = std::get_if<TakePlace>(&choice);
  std::optional<DirconClientEntry> replaced;
  if (take) {
    const auto at = held->begin() + static_cast<std::ptrdiff_t>(take->index);
    // The replaced entry is moved out rather than destroyed, so it lives until the log line below
    // has read its fields.
    replaced = std::move(*at);
    held->erase(at);
  }
  // Client ids start at 1 and only increase.
  const auto id = ++next_client_id;
  auto [tx, rx] = runtime::channel<FrameBytes>(kClientQueueCapacity);
  auto state = std::make_shared<DirconClientState>();
  // A newcomer counts as just heard.
  auto heard = std::make_shared<LastHeard>(now);
  held->push_back(DirconClientEntry{id, std::move(tx), state, peer, std::move(address), heard});
  held.unlock();
  if (replaced) {
    const auto quiet = std::chrono::duration_cast<std::chrono::seconds>(now - replaced->heard->get());
    log_replacement(*lines, take->limit, *replaced, quiet, peer);
    // The replaced client is dropped only here, after the new one is registered and logged.
    replaced.reset();
  }
  lines->info(kTarget, "Dircon: client connected from {}", peer);
  // Frames are small, so Nagle delay is turned off. The keepalive result is ignored.
  accepted.socket->set_option(tcp::no_delay(true), ignored);
  (void)enable_keepalive(*accepted.socket);
  ClientSession session;
  session.socket = std::move(accepted.socket);
  session.peer = peer;
  session.cycling_app = run.cycling_app;
  session.clients = clients;
  session.trainer = run.links.trainer;
  session.gears = gears;
  session.token = run.token;
  session.rx = std::move(rx);
  session.state = std::move(state);
  session.id = id;
  session.clock = run.links.clock;
  session.lines = lines;
  session.heard = std::move(heard);
  // The session runs on its own, and admit returns so the loop can take the next event.
  runtime::spawn(run.links.executor, dircon_client(std::move(session)));
}

runtime::Task<void> dircon_server(ServerRun run) {
  const EndNotice end_notice(run.signals.ended);
  const auto address = fmt::format("0.0.0.0:{}", run.port);
  auto bound = co_await bind_listener(run.port, *run.links.clock, run.token);
  if (!bound) {
    LOG_ERROR(kTarget, "Dircon: failed to bind {}: {}", address, bound.error());
    (void)run.signals.bind_outcome.try_send(fmt::format("Dircon: failed to bind {}: {}", address, bound.error()));
    co_return;
  }
  (void)run.signals.bind_outcome.try_send(std::string());
  auto acceptor = std::make_shared<tcp::acceptor>(std::move(*bound));
  LOG_INFO(kTarget, "Dircon server listening on port {}", run.port);

  auto clients = make_client_registry();
  std::uint64_t next_client_id = 0;
  const auto lines = PeerLog::create(run.links.executor, run.links.clock);
  auto gears = make_gear_state(std::move(run.chainrings), std::move(run.cassette), run.links.app);
  {
    auto g = co_await gears->lock();
    // Published once at start so the windows show the neutral gear before any shift.
    publish_virtual_gear(*g, nullptr);
  }

  // Found over mDNS while it listens; without an advertisement (logged) the server runs on. Its
  // goodbye goes out when the server stops.
  DirconAdvertisement advertisement = advertise_dircon(run.port, run.cycling_app);

  // The notifier follows the server's token, not the child token below.
  runtime::spawn(run.links.executor, dircon_notifier(NotifierInputs{run.cycling_app, clients, run.links.state,
                                                                    run.token, run.links.clock}));

  const auto executor = co_await asio::this_coro::executor;
  // done is a child of the server token. Cancelling run.token therefore reaches watch_stop, and
  // cancelling done at the end also stops the accept and command tasks when the loop ends some
  // other way.
  const auto done = run.token.child_token();
  {
    // One channel feeds the loop. Every admit and shift is awaited before the next event is taken,
    // and events_rx goes out of scope at the end of this block, before done is cancelled.
    auto [events_tx, events_rx] = runtime::channel<ServerEvent>(2);
    runtime::spawn_on_strand(executor, accept_loop(acceptor, run.links.clock, events_tx, done));
    runtime::spawn_on_strand(executor, forward_commands(std::move(run.rx), events_tx, done));
    runtime::spawn_on_strand(executor, watch_stop(done, std::move(events_tx)));
    for (;;) {
      auto event = co_await events_rx.recv();
      // The loop ends on an explicit stop, or when every sender is gone.
      if (!event || std::holds_alternative<ServerStop>(*event)) break;
      if (auto* accepted = std::get_if<Accepted>(&*event)) {
        co_await admit(run, std::move(*accepted), clients, gears, lines, next_client_id);
      } else if (auto* failed = std::get_if<AcceptFailed>(&*event)) {
        lines->warn(kTarget, "Dircon: accept error: {}", failed->text);
      } else {
        co_await apply_dircon_shift(gears, run.links.trainer, std::move(std::get<state::DirconCommand>(*event)));
      }
    }
  }
  LOG_INFO(kTarget, "Dircon server stopping");
  // Resetting the advertisement sends its goodbye before the listener closes.
  advertisement.reset();
  done.cancel();
  std::error_code ignored;
  acceptor->close(ignored);
}

}  // namespace

std::expected<state::DirconHandle, std::string> start_dircon_server(std::uint16_t port, std::string cycling_app,
                                                                    DirconServerLinks links,
                                                                    std::vector<std::uint8_t> chainrings,
                                                                    std::vector<std::uint8_t> cassette,
                                                                    runtime::Sender<std::string> bind_outcome) {
  // Port 0 is refused here. Any other 16-bit port reaches the bind.
  if (port == 0) return std::unexpected(std::string("DirCon port must be between 1 and 65535"));
  runtime::CancellationToken token;
  runtime::CancellationToken ended;
  auto [tx, rx] = runtime::channel<state::DirconCommand>(state::kDirconQueueCapacity);
  auto executor = links.executor;
  // Returns right after spawning, without waiting for the bind; the outcome arrives later on
  // bind_outcome.
  runtime::spawn(executor, dircon_server(ServerRun{port, std::move(cycling_app), std::move(links),
                                                   std::move(chainrings), std::move(cassette), token, std::move(rx),
                                                   ServerSignals{std::move(bind_outcome), ended}}));
  // The handle shares the stop token and the ended token with the running server, and sends
  // commands into its queue.
  return state::DirconHandle{token, std::move(tx), ended};
}

runtime::Task<std::expected<state::DirconHandle, std::string>> start_listening_dircon_server(
    std::uint16_t port, std::string cycling_app, DirconServerLinks links, std::vector<std::uint8_t> chainrings,
    std::vector<std::uint8_t> cassette) {
  // The outcome channel holds one message, which is all the server sends.
  auto [outcome_tx, outcome_rx] = runtime::channel<std::string>(1);
  auto handle = start_dircon_server(port, std::move(cycling_app), std::move(links), std::move(chainrings),
                                    std::move(cassette), std::move(outcome_tx));
  if (!handle) co_return handle;
  // Waits for the bind outcome; a failure becomes this call's error even though the server task
  // has been spawned.
  auto listening = co_await await_listening(std::move(outcome_rx));
  if (!listening) co_return std::unexpected(std::move(listening.error()));
  co_return handle;
}

// Cancelling the token reaches the server through watch_stop, so any event already queued is
// handled first.
void stop_dircon_server(state::DirconHandle handle) { handle.cancel_token.cancel(); }

}  // namespace tandrel::servers
