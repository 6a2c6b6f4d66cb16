/*
 * Runs one responder on its own thread around an asio io_context. `create` opens either the
 * loopback or the interface socket, hands its descriptor to an asio socket, queues the receive
 * loop and starts the thread. `register_service` and `shutdown` may be called from other threads:
 * they settle two flags under the mutex, then post their work onto `io`, so `answers`, the limiter
 * and the socket are only touched on that thread. The receive loop waits until the socket is
 * readable, reads a burst of datagrams and passes each to `handle`, which sends the reply by
 * multicast or unicast.
 */
#include "servers/mdns/responder.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "log/log.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/spawn.hpp"
#include "runtime/until_cancelled.hpp"
#include "servers/mdns/mdns_socket.hpp"
#include "servers/mdns/service_answers.hpp"
#include "servers/mdns/unicast_limiter.hpp"
#include "servers/peer_log.hpp"

namespace tandrel::servers {

namespace {

using namespace std::chrono_literals;

constexpr auto kTarget = "tandrel::mdns";
constexpr int kAnnouncements = 2;
constexpr auto kAnnouncementGap = 1s;
// Datagrams read in one go before the thread looks at its other work.
constexpr int kReadBurst = 64;

}  // namespace

struct Responder::Impl {
  asio::io_context io;
  // Keeps `io.run()` from returning while nothing is queued, for example before any service is
  // registered; `shutdown` resets it so the thread can end.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  asio::ip::udp::socket socket{io};
  bool loopback = false;
  std::optional<MdnsInterface> interface;  // when not on loopback
  std::shared_ptr<runtime::Clock> clock;
  // Lines the packets of the network cause; its summaries' timers run on `io`.
  std::shared_ptr<PeerLog> lines;
  runtime::CancellationToken stop;
  std::unique_ptr<ServiceAnswers> answers;  // touched only on the thread
  UnicastLimiter unicast_limit;             // touched only on the thread
  std::thread thread;

  std::mutex mutex;  // guards the two flags
  bool registered = false;
  bool shut_down = false;

  // The raw descriptor is read and written directly through receive_datagram and send_datagram;
  // asio is used only to wait for readability.
  int fd() { return socket.native_handle(); }

  void send(const DnsMessage& message, const Ipv4Bytes& to, std::uint16_t port) {
    auto bytes = encode_dns_message(message);
    if (!bytes) {
      lines->warn(kTarget, "mDNS: cannot encode a reply: {}", bytes.error());
      return;
    }
    if (auto sent = send_datagram(fd(), *bytes, to, port); !sent) lines->warn(kTarget, "mDNS: {}", sent.error());
  }
  void multicast(const DnsMessage& message) { send(message, kMdnsGroup, kMdnsPort); }

  // Whether a datagram comes from where this responder listens.
  bool heard(const Datagram& datagram) const {
    if (loopback) return is_loopback(datagram.source);
    return datagram.interface_index == interface->index;
  }

  void handle(const Datagram& datagram, std::span<const std::uint8_t> bytes) {
    // `answers` stays empty until the post from register_service runs, so queries before then are
    // dropped without a log line.
    if (!answers || !heard(datagram)) return;
    if (datagram.truncated) {
      lines->debug(kTarget, "mDNS: dropped a packet over {} bytes from {}", kMaxPacketSize, ipv4_text(datagram.source));
      return;
    }
    auto message = parse_dns_message(bytes);
    if (!message) {
      lines->debug(kTarget, "mDNS: ignored a malformed packet from {}:{}: {}", ipv4_text(datagram.source),
                   datagram.source_port, message.error());
      return;
    }
    // The third argument is true on loopback or when the query was addressed to this host rather
    // than to the group.
    auto reply = answers->answer(*message, datagram.source_port, loopback || !datagram.to_group, clock->now());
    if (!reply) return;
    if (reply->multicast) {
      multicast(reply->message);
    } else if (!loopback && !interface->is_local(datagram.source)) {
      lines->debug(kTarget, "mDNS: no unicast answer to {}, which is not on the local network",
                   ipv4_text(datagram.source));
    } else if (!unicast_limit.admit(datagram.source, clock->now())) {
      lines->debug(kTarget, "mDNS: no unicast answer to {}, which has had its share for now",
                   ipv4_text(datagram.source));
    } else {
      send(reply->message, datagram.source, datagram.source_port);
    }
  }
};

namespace {

runtime::Task<void> receive_loop(Responder::Impl& r) {
  std::vector<std::uint8_t> buffer(kMaxPacketSize);
  for (;;) {
    auto [error] = co_await r.socket.async_wait(asio::ip::udp::socket::wait_read,
                                                asio::experimental::as_tuple(asio::use_awaitable));
    if (error) co_return;  // closed at shutdown
    // Bounding the burst lets posted work such as shutdown or an announcement run between bursts
    // even under a flood; if datagrams are still queued, the next wait returns at once.
    for (int i = 0; i < kReadBurst; ++i) {
      auto received = receive_datagram(r.fd(), buffer);
      if (!received) {
        r.lines->warn(kTarget, "mDNS: {}", received.error());
        break;
      }
      // An empty optional means the queue is drained, so the loop goes back to waiting.
      if (!*received) break;
      const auto& datagram = **received;
      // The span is clamped to the buffer whatever size is reported; truncated datagrams are
      // dropped in `handle` anyway.
      r.handle(datagram, std::span<const std::uint8_t>(buffer).first(std::min(datagram.size, buffer.size())));
    }
  }
}

runtime::Task<void> announce(Responder::Impl& r) {
  for (int i = 0; i < kAnnouncements; ++i) {
    // The first announcement goes out at once. Later ones wait the gap, and a false result, as
    // when `stop` is cancelled at shutdown, ends the task without sending.
    if (i > 0 && !co_await runtime::until_cancelled(r.stop, r.clock->sleep(kAnnouncementGap))) co_return;
    // The announcement stamps every record as multicast now, so queries in the next second do not
    // multicast them again.
    r.multicast(r.answers->announcement(r.clock->now()));
    LOG_DEBUG(kTarget, "mDNS: announced '{}'", r.answers->service().instance.to_text());
  }
}

}  // namespace

bool mdns_confined_to_loopback() {
  const char* value = std::getenv(kMdnsLoopbackEnv);
  // Only the exact value "1" confines; "true" or "0" do not.
  return value && std::string_view(value) == "1";
}

std::expected<std::unique_ptr<Responder>, std::string> Responder::create(ResponderOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->clock = options.clock ? std::move(options.clock) : std::make_shared<runtime::SystemClock>();
  impl->lines = PeerLog::create(impl->io.get_executor(), impl->clock);
  // A loopback address forces the loopback socket even without confinement; the warning is logged
  // only in that case.
  impl->loopback = options.confine_to_loopback || is_loopback(options.address);
  if (is_loopback(options.address) && !options.confine_to_loopback) {
    LOG_WARN(kTarget, "mDNS: no network address, answering on loopback only");
  }
  std::expected<MdnsSocket, std::string> socket;
  if (impl->loopback) {
    socket = open_loopback_socket();
  } else {
    auto interface = find_interface(options.address);
    if (!interface) return std::unexpected(interface.error());
    impl->interface = std::move(*interface);
    socket = open_multicast_socket(*impl->interface);
  }
  if (!socket) return std::unexpected(socket.error());
  std::error_code error;
  // Once asio owns the descriptor, `release` stops MdnsSocket from closing it too. If `assign`
  // fails, MdnsSocket still owns the descriptor and closes it on return.
  impl->socket.assign(asio::ip::udp::v4(), socket->fd(), error);
  if (error) return std::unexpected(error.message());
  socket->release();

  // Queued before the thread exists; it starts running when `io.run()` begins.
  runtime::spawn(impl->io.get_executor(), receive_loop(*impl));
  // The lambda captures `io` by reference. Impl lives on the heap, so moving the unique_ptr into
  // Responder leaves that address valid.
  impl->thread = std::thread([&io = impl->io] { io.run(); });
  return std::unique_ptr<Responder>(new Responder(std::move(impl)));
}

Responder::Responder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Responder::~Responder() {
  if (impl_) shutdown();
}

bool Responder::loopback_only() const { return impl_->loopback; }

std::expected<void, std::string> Responder::register_service(ServiceRecord service) {
  {
    // Both flags are decided under the lock, so of two racing calls only one can register, and
    // nothing registers after shutdown has been marked.
    std::lock_guard lock(impl_->mutex);
    if (impl_->shut_down) return std::unexpected("the responder has shut down");
    if (impl_->registered) return std::unexpected("a service is already registered");
    impl_->registered = true;
  }
  // The ServiceAnswers is built on the io thread because only that thread reads `answers`.
  asio::post(impl_->io, [&r = *impl_, service = std::move(service)]() mutable {
    r.answers = std::make_unique<ServiceAnswers>(std::move(service));
    // On loopback nothing is announced, since that socket never multicasts.
    if (!r.loopback) runtime::spawn(r.io.get_executor(), announce(r));
  });
  return {};
}

void Responder::shutdown() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->shut_down) return;
    impl_->shut_down = true;
  }
  asio::post(impl_->io, [&r = *impl_] {
    // The goodbye is sent before the socket closes, and only when a service was registered.
    if (r.answers && !r.loopback) r.multicast(r.answers->goodbye());
    r.lines->close();
    // Cancelling `stop` ends any announcement waiting out its gap. Closing the socket makes the
    // pending wait fail, which ends the receive loop.
    r.stop.cancel();
    std::error_code ignored;
    r.socket.close(ignored);
  });
  // With the guard gone and the loops ended, `run` returns and the join completes.
  impl_->work.reset();
  impl_->thread.join();
}

}  // namespace tandrel::servers
