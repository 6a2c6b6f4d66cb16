/*
 * Runs a one-client TCP server. The main task binds the port, retrying while it is in use, then
 * starts an accept loop and a control taker on its own strand. Both feed one bounded event
 * channel, which the main loop drains one event at a time through Service. Service keeps at most
 * one client: a new connection closes the old one, and controls go straight to the client or wait
 * in WaitingControls. Each client gets a reader task that only reports when its socket ends. On
 * stop, the client is closed, the helpers are cancelled and the listener closed, and the EndNotice
 * fires last.
 */
#include "servers/mywhoosh/mywhoosh_server.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "log/log.hpp"
#include "runtime/spawn.hpp"
#include "runtime/until_cancelled.hpp"
#include "servers/mywhoosh/mywhoosh_line.hpp"
#include "servers/mywhoosh/waiting_controls.hpp"
#include "servers/peer_log.hpp"
#include "servers/server_signals.hpp"
#include "state/mywhoosh_sender.hpp"

namespace tandrel::servers {

namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using nlohmann::json;

constexpr auto kTarget = "tandrel_app_lib::servers::mywhoosh";
// A write still unfinished after this bound drops the client, so one that stops reading cannot
// stall the server.
constexpr auto kWriteBound = 5s;
// Consecutive accept failures double the wait, capped: 100, 200, 400, 800, then 1000 ms each time
// after.
constexpr auto kFirstAcceptBackoff = 100ms;
constexpr auto kLongestAcceptBackoff = 1s;
constexpr auto kBindRetryGap = 50ms;
// Up to 20 attempts with 19 waits of 50 ms between them, about a second for a port in use to come
// free.
constexpr int kBindAttempts = 20;
constexpr std::size_t kReadBufferSize = 1024;
// Room for an event from each source; the sources wait beyond it.
constexpr std::size_t kEventCapacity = 4;

struct Accepted {
  tcp::socket socket;
  std::string peer;
};
// Sent by a client's reader when its socket ends; `client` is the id connect gave it, so a notice
// from a client already replaced matches nothing.
struct ClientGone {
  std::uint64_t client;
};
// `queued` is stamped when take_controls receives the control, so its age counts from then, not
// from when Service gets to it.
struct Control {
  json value;
  runtime::Clock::time_point queued;
};
// The controls queue has closed, after which no control can arrive.
struct ControlsEnded {};
using Event = std::variant<Accepted, ClientGone, Control, ControlsEnded>;

std::string peer_text(const tcp::endpoint& peer) {
  return fmt::format("{}:{}", peer.address().to_string(), peer.port());
}

using Listener = std::shared_ptr<tcp::acceptor>;

// A port in use may still belong to the server this one replaces, which lets it go when it wakes
// to its cancelled token: that is worth a second of retries before giving up.
runtime::Task<std::expected<Listener, std::string>> bind_listener(std::uint16_t port, runtime::Clock& clock,
                                                                  runtime::CancellationToken token) {
  const auto executor = co_await asio::this_coro::executor;
  const tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
  // Each attempt builds a fresh acceptor; one that failed is released with its shared_ptr.
  for (int attempt = 1;; ++attempt) {
    auto listener = std::make_shared<tcp::acceptor>(executor);
    std::error_code error;
    listener->open(endpoint.protocol(), error);
    // reuse_address lets the port bind while connections of an earlier socket linger in the OS.
    if (!error) listener->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) listener->bind(endpoint, error);
    if (!error) listener->listen(asio::socket_base::max_listen_connections, error);
    if (!error) co_return listener;
    // Only address_in_use is retried; any other error, or the same error on the 20th attempt,
    // returns its text.
    if (error != asio::error::address_in_use || attempt == kBindAttempts) co_return std::unexpected(error.message());
    // until_cancelled comes back empty when the token is cancelled during the wait; that ends with
    // the last bind error instead of another try.
    if (!co_await runtime::until_cancelled(token, clock.sleep(kBindRetryGap))) {
      co_return std::unexpected(error.message());
    }
  }
}

// The helper tasks below are started on the server task's own executor (spawn_on_strand), so they
// run on its strand: the reader never re-arms a read on a socket while the server task writes to
// it or closes it on another thread.

runtime::Task<void> accept_loop(Listener listener, runtime::Sender<Event> events, runtime::CancellationToken done,
                                std::shared_ptr<runtime::Clock> clock) {
  auto backoff = std::chrono::duration_cast<runtime::Clock::duration>(kFirstAcceptBackoff);
  // A peer log of its own, so a burst of accept errors is rate limited.
  const auto lines = PeerLog::create(co_await asio::this_coro::executor, clock);
  for (;;) {
    // as_tuple hands the error back instead of throwing it.
    auto [error, socket] = co_await listener->async_accept(asio::experimental::as_tuple(asio::use_awaitable));
    // At server end, done is cancelled and then the listener closed, which aborts this accept; the
    // check keeps that abort from being logged and retried.
    if (done.is_cancelled()) co_return;
    if (error) {
      lines->warn(kTarget, "MyWhoosh: accept error: {}", error.message());
      if (!co_await runtime::until_cancelled(done, clock->sleep(backoff))) co_return;
      // Doubling then capping: 800 ms becomes min(1600, 1000) = 1000 ms.
      backoff = std::min<runtime::Clock::duration>(backoff * 2, kLongestAcceptBackoff);
      continue;
    }
    // Any accepted connection resets the wait to 100 ms.
    backoff = kFirstAcceptBackoff;
    std::error_code gone;
    const auto peer = socket.remote_endpoint(gone);
    if (gone) continue;  // reset before we looked at it
    Event accepted = Accepted{std::move(socket), peer_text(peer)};
    // The send waits while four events are queued; a failed send ends the loop.
    const auto sent = co_await events.send(std::move(accepted));
    if (!sent) co_return;
  }
}

// Takes every control as it comes, so the server knows when each was queued.
runtime::Task<void> take_controls(runtime::Receiver<json> controls, runtime::Sender<Event> events,
                                  runtime::CancellationToken done, std::shared_ptr<runtime::Clock> clock) {
  for (;;) {
    // Two layers: the outer is empty when done is cancelled, the inner when the controls queue has
    // closed.
    auto control = co_await runtime::until_cancelled(done, controls.recv());
    if (!control) co_return;
    Event event = ControlsEnded{};
    // A closed queue turns into a single ControlsEnded, after which the loop stops below.
    if (*control) event = Control{std::move(**control), clock->now()};
    const bool ended = !*control;
    const auto sent = co_await events.send(std::move(event));
    if (!sent || ended) co_return;
  }
}

// Reads and discards what the client sends, until it closes, fails or is closed.
runtime::Task<void> read_client(std::shared_ptr<tcp::socket> socket, std::uint64_t client,
                                runtime::Sender<Event> events) {
  std::array<char, kReadBufferSize> buffer{};
  for (;;) {
    auto [error, read] =
        co_await socket->async_read_some(asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
    // Any error ends the loop: the client closing, a failure, or the aborted read that follows
    // disconnect closing the socket.
    if (error) break;
  }
  Event gone = ClientGone{client};
  // The send's result is ignored: the reader ends either way, and Service ignores an id that is no
  // longer its client's.
  co_await events.send(std::move(gone));
}

// The socket is shared so the reader task keeps it alive after client_ is reset; ids start at 1
// and are never reused.
struct Client {
  std::shared_ptr<tcp::socket> socket;
  std::string peer;
  std::uint64_t id = 0;
};

// Holds the connected client and the waiting controls; the server loop calls on() once per event
// and awaits it, so events are handled in order.
class Service {
 public:
  Service(asio::any_io_executor executor, runtime::Sender<Event> events, std::shared_ptr<runtime::Clock> clock)
      : executor_(std::move(executor)), events_(std::move(events)), clock_(std::move(clock)) {}

  // Takes the event by reference: it lives in the caller's frame until this returns.
  runtime::Task<void> on(Event& event) {
    if (auto* accepted = std::get_if<Accepted>(&event)) co_await connect(*accepted);
    // A ClientGone for an earlier client, one connect already replaced, matches no id and does
    // nothing.
    if (auto* gone = std::get_if<ClientGone>(&event); gone && client_ && client_->id == gone->client) disconnect();
    if (auto* control = std::get_if<Control>(&event)) co_await on_control(*control);
    // The flag never clears, so every later connection is closed as soon as it is taken.
    if (std::holds_alternative<ControlsEnded>(event)) {
      controls_ended_ = true;
      disconnect();
    }
  }

  // Does nothing without a client. Shutdown and close errors are ignored, since the client is
  // dropped either way. Closing aborts the reader's pending read, so its ClientGone arrives after
  // client_ is reset or replaced.
  void disconnect() {
    if (!client_) return;
    std::error_code ignored;
    client_->socket->shutdown(tcp::socket::shutdown_both, ignored);
    client_->socket->close(ignored);
    lines_->info(kTarget, "MyWhoosh: client disconnected from {}", client_->peer);
    client_.reset();
  }

 private:
  runtime::Task<void> connect(Accepted& accepted) {
    // The newest connection wins: any previous client is closed before this one is kept.
    disconnect();
    lines_->info(kTarget, "MyWhoosh: client connected from {}", accepted.peer);
    std::error_code ignored;
    accepted.socket.set_option(tcp::no_delay(true), ignored);
    // next_id_ starts at 0, so the first client's id is 1.
    client_ = Client{std::make_shared<tcp::socket>(std::move(accepted.socket)), std::move(accepted.peer), ++next_id_};
    // The reader shares the socket and runs on the same strand as this task.
    runtime::spawn_on_strand(executor_, read_client(client_->socket, client_->id, events_));
    // With the controls queue ended, there is nothing left to send, so the client is closed at
    // once.
    if (controls_ended_) {
      disconnect();
      co_return;
    }
    // Stale controls are dropped and logged first. The rest go oldest first. A failed send
    // disconnects, which ends the loop and leaves the remaining controls waiting.
    drop_stale();
    while (client_) {
      auto control = waiting_.pop();
      if (!control) break;
      co_await send(*control);
    }
  }

  runtime::Task<void> on_control(Control& control) {
    // With a client connected a control is written at once and never waits.
    if (client_) {
      co_await send(control.value);
      co_return;
    }
    // Dropping here logs the stale count, which add's own silent drop would not.
    drop_stale();
    // add refuses when 32 fresh controls wait; the new control is lost, never an older one.
    if (!waiting_.add(std::move(control.value), control.queued, clock_->now())) {
      LOG_WARN(kTarget, "MyWhoosh: no client and {} controls waiting, control dropped", waiting_.size());
    }
  }

  void drop_stale() {
    if (const auto stale = waiting_.drop_stale(clock_->now()); stale > 0) {
      LOG_INFO(kTarget, "MyWhoosh: dropped {} controls older than 5 s", stale);
    }
  }

  // Writes one control's line, within the bound; a failed write ends the client.
  runtime::Task<void> send(const json& control) {
    // A serialization failure skips only this control; the client stays connected.
    auto line = mywhoosh_line(control);
    if (!line) {
      LOG_WARN(kTarget, "MyWhoosh: serialization failed, skipping: {}", line.error());
      co_return;
    }
    using namespace asio::experimental::awaitable_operators;
    // The local copy of the shared_ptr holds the socket for the whole write, whatever happens to
    // client_.
    auto socket = client_->socket;
    // The write races the 5 s sleep; the || operator ends whichever is slower, and the variant's
    // index tells which finished.
    auto outcome =
        co_await (asio::async_write(*socket, asio::buffer(*line), asio::experimental::as_tuple(asio::use_awaitable)) ||
                  clock_->sleep(kWriteBound));
    bool written = false;
    // Index 0 is the write, so a timeout leaves written false.
    if (auto* done = std::get_if<0>(&outcome)) {
      const auto& [error, bytes] = *done;
      // A short write counts as a failure, like an error.
      written = !error && bytes == line->size();
    }
    if (!written) {
      lines_->info(kTarget, "MyWhoosh: write failed, client gone");
      disconnect();
    }
  }

  // executor_ and clock_ must stay declared before lines_, whose initializer reads them.
  asio::any_io_executor executor_;
  runtime::Sender<Event> events_;
  std::shared_ptr<runtime::Clock> clock_;
  // The lines a client's connection causes.
  std::shared_ptr<PeerLog> lines_ = PeerLog::create(executor_, clock_);
  std::optional<Client> client_;
  std::uint64_t next_id_ = 0;
  WaitingControls waiting_;
  bool controls_ended_ = false;
};

runtime::Task<void> mywhoosh_server(std::uint16_t port, runtime::Receiver<json> controls,
                                    runtime::CancellationToken token, std::shared_ptr<runtime::Clock> clock,
                                    ServerSignals signals) {
  // Declared first, so destroyed last: `ended` fires only after the listener is closed at the end
  // of the frame.
  const EndNotice end_notice(signals.ended);
  const auto address = fmt::format("0.0.0.0:{}", port);
  auto listener = co_await bind_listener(port, *clock, token);
  if (!listener) {
    LOG_ERROR(kTarget, "MyWhoosh: failed to bind {}: {}", address, listener.error());
    (void)signals.bind_outcome.try_send(fmt::format("MyWhoosh: failed to bind {}: {}", address, listener.error()));
    co_return;
  }
  (void)signals.bind_outcome.try_send(std::string());
  LOG_INFO(kTarget, "MyWhoosh Link server listening on {}", address);

  const auto executor = co_await asio::this_coro::executor;
  // The accept loop and the control taker each hold a sender; Service holds the third, for its
  // readers.
  auto [events_tx, events] = runtime::channel<Event>(kEventCapacity);
  // Ends the helper tasks however the server ends.
  const auto done = token.child_token();
  runtime::spawn_on_strand(executor, accept_loop(*listener, events_tx, done, clock));
  runtime::spawn_on_strand(executor, take_controls(std::move(controls), events_tx, done, clock));

  Service service(executor, std::move(events_tx), clock);
  for (;;) {
    // The outer optional is empty when token is cancelled, the inner when the channel has closed;
    // either ends the loop.
    auto event = co_await runtime::until_cancelled(token, events.recv());
    if (!event || !*event) break;
    co_await service.on(**event);
  }
  // The client is closed before the helpers stop, so no write is left pending on it.
  service.disconnect();
  LOG_INFO(kTarget, "MyWhoosh server stopping");
  // Cancelling done wakes take_controls and any backoff sleep; the pending accept is woken by
  // closing the listener next.
  done.cancel();
  std::error_code ignored;
  (*listener)->close(ignored);
}

}  // namespace

state::MyWhooshHandle start_mywhoosh_server(std::uint16_t port, asio::any_io_executor executor,
                                            std::shared_ptr<runtime::Clock> clock,
                                            runtime::Sender<std::string> bind_outcome) {
  // `token` stops the task; `ended` is fired by the task once its listener is closed.
  runtime::CancellationToken token;
  runtime::CancellationToken ended;
  // The controls queue's capacity is set in state.
  auto [tx, rx] = runtime::channel<json>(state::kMyWhooshQueueCapacity);
  runtime::spawn(std::move(executor), mywhoosh_server(port, std::move(rx), token, std::move(clock),
                                                      ServerSignals{std::move(bind_outcome), ended}));
  // The handle carries the stop token, the controls sender and the end signal.
  return state::MyWhooshHandle{token, std::move(tx), ended};
}

runtime::Task<std::expected<state::MyWhooshHandle, std::string>> start_listening_mywhoosh_server(
    std::uint16_t port, asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock) {
  // Capacity 1 is enough: the task reports its bind outcome at most once.
  auto [outcome_tx, outcome_rx] = runtime::channel<std::string>(1);
  auto handle = start_mywhoosh_server(port, std::move(executor), std::move(clock), std::move(outcome_tx));
  // Waits for "" or the bind error; a task that ends without reporting counts as a failure too.
  auto listening = co_await await_listening(std::move(outcome_rx));
  // On failure the handle is dropped; the task has already ended.
  if (!listening) co_return std::unexpected(std::move(listening.error()));
  co_return handle;
}

}  // namespace tandrel::servers
