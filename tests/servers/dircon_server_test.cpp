#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_future.hpp>

#include "bridge/support/bridge_harness.hpp"
#include "log/log_line.hpp"
#include "runtime/driven_clock.hpp"
#include "runtime/runtime.hpp"
#include "servers/dircon/client_registry.hpp"
#include "servers/dircon/dircon_connection.hpp"
#include "servers/dircon/dircon_server.hpp"
#include "servers/dircon_rig.hpp"
#include "servers/support/network_namespace.hpp"
#include "support/eventually.hpp"

namespace tandrel::servers {
namespace {

using namespace std::chrono_literals;
using tandrel::test::NamespaceNetwork;
using tandrel::test::run_in_network_namespace;
using test::bytes;
using test::hex;
using test::U;

// A free loopback port: bound, read, let go.
std::uint16_t free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

// Where a connection comes from (any local address when empty) and goes to.
struct Route {
  std::string from;
  std::string to = "127.0.0.1";
};

// A cycling app's end of the connection, with blocking calls bounded in time.
class App {
 public:
  explicit App(std::uint16_t port, int receive_buffer = 0) : App(port, Route{}, receive_buffer) {}
  App(std::uint16_t port, const Route& route, int receive_buffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval timeout{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (receive_buffer) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (!route.from.empty()) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      if (::inet_pton(AF_INET, route.from.c_str(), &from.sin_addr) != 1 ||
          ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        return;
      }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, route.to.c_str(), &to.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~App() { ::close(fd_); }
  bool connected() const { return connected_; }
  // This end's address, which is the accepted socket's peer.
  sockaddr_in address() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    return local;
  }
  void send(const std::vector<std::uint8_t>& data, std::size_t chunk = 1 << 20) {
    for (std::size_t at = 0; at < data.size(); at += chunk) {
      const auto n = std::min(chunk, data.size() - at);
      ASSERT_EQ(::send(fd_, data.data() + at, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
    }
  }
  // Exactly `count` bytes as hex; fewer when the connection ended or 5 s passed.
  std::string receive(std::size_t count) {
    std::vector<std::uint8_t> in(count);
    std::size_t got = 0;
    while (got < count) {
      const auto n = ::recv(fd_, in.data() + got, count - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    in.resize(got);
    return hex(in);
  }
  // True when the server closed the connection.
  bool closed_by_server() {
    std::uint8_t b;
    return ::recv(fd_, &b, 1, 0) == 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// A server run on a driven clock, with what it needs; made on the thread whose network the server
// is to listen in.
struct ServerRig {
  tandrel::test::LogCapture& log = tandrel::test::LogCapture::installed();
  runtime::Runtime runtime{2};
  std::shared_ptr<runtime::DrivenClock> clock = std::make_shared<runtime::DrivenClock>();
  state::AppStateCell state = state::make_app_state(config::AppConfig{});
  ble::TrainerSlot trainer = runtime::make_slot<std::shared_ptr<ble::Trainer>>();
  std::shared_ptr<tandrel::test::RecordingApp> windows = std::make_shared<tandrel::test::RecordingApp>();
  std::uint16_t port = free_port();
  std::optional<state::DirconHandle> handle;
  std::vector<std::string> seen;

  ServerRig() { log.take(); }
  ~ServerRig() {
    if (handle) handle->cancel_token.cancel();
    runtime.stop();
    log.record_from(log::Level::Trace);
  }
  ServerRig(const ServerRig&) = delete;
  ServerRig& operator=(const ServerRig&) = delete;

  void start(const std::string& app, bool wait = true) {
    auto started = start_dircon_server(port, app, {runtime.executor(), state, trainer, windows, clock}, {34, 50},
                                       {28, 25, 23, 21, 19, 17, 15, 14, 13, 12, 11});
    ASSERT_TRUE(started) << started.error();
    handle = std::move(*started);
    if (wait) {
      ASSERT_TRUE(await_line(fmt::format("Dircon server listening on port {}", port)));
    }
  }

  // Waits (bounded) until a log line starting with `prefix` has been written.
  bool await_line(const std::string& prefix, std::size_t times = 1) {
    for (int i = 0; i < 500; ++i) {
      for (auto& r : log.take()) seen.push_back(r.message);
      const auto n =
          std::count_if(seen.begin(), seen.end(), [&](const std::string& l) { return l.starts_with(prefix); });
      if (static_cast<std::size_t>(n) >= times) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Sixteen connections from sixteen loopback addresses, and a seventeenth from the first of them
  // that is closed at once: every place is taken. The server accepts in the order they connected,
  // so the seventeenth finds the sixteen admitted.
  std::vector<std::unique_ptr<App>> take_every_place() {
    std::vector<std::unique_ptr<App>> apps;
    for (std::size_t i = 0; i < kMaxClients; ++i) apps.push_back(std::make_unique<App>(port, Route{loopback(i)}));
    App extra(port, Route{loopback(0)});
    EXPECT_TRUE(extra.closed_by_server());
    return apps;
  }

  std::size_t count_seen(const std::string& prefix) const {
    return static_cast<std::size_t>(
        std::count_if(seen.begin(), seen.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }

  // Loopback addresses of distinct hosts, from 127.0.0.1 up.
  static std::string loopback(std::size_t n) { return fmt::format("127.0.0.{}", n + 1); }
};

struct DirconServer : ::testing::Test, ServerRig {};

const std::string kPing = "0107C8000000";

TEST_F(DirconServer, MyWhooshIsGreetedWithZeroBikeDataBeforeAnything) {
  start("MyWhoosh");
  App app(port);
  ASSERT_TRUE(app.connected());
  EXPECT_EQ(app.receive(33), "01060000001B" + U(0x2AD2) + "6402000000000000000000");
}

TEST_F(DirconServer, RequestsSplitAcrossSegmentsGetTheSameReplies) {
  start("Zwift");
  // Discovery of all three services, a read, and a ping; nothing comes before the first reply.
  const std::string requests =
      "010101000000"
      "010202000010" +
      U(0x1826) + "010303000010" + U(0x2A5D) + "010204000010" + U(0x1818) + "0107C8000000";
  const std::string replies = "010101000030" + U(0x1826) + U(0x1818) + U(0x1816) + "010202000065" + U(0x1826) +
                              U(0x2ACC) + "01" + U(0x2AD6) + "01" + U(0x2AD9) + "0A" + U(0x2AD2) + "04" + U(0x2AD3) +
                              "01" + "010303000011" + U(0x2A5D) + "0D" + "010204000043" + U(0x1818) + U(0x2A65) + "01" +
                              U(0x2A5D) + "01" + U(0x2A63) + "04" + "0107C8000000";
  for (std::size_t chunk : {1U, 5U, 129U, 1460U}) {
    App app(port);
    ASSERT_TRUE(app.connected());
    app.send(bytes(requests), chunk);
    EXPECT_EQ(app.receive(replies.size() / 2), replies) << "chunk " << chunk;
  }
}

TEST_F(DirconServer, SubscribedClientsGetBikeDataEverySecond) {
  start("Zwift");
  App app(port);
  app.send(bytes("010501000010" + U(0x2AD2)));
  EXPECT_EQ(app.receive(22 + 33), "010501000010" + U(0x2AD2) + "01060000001B" + U(0x2AD2) + "6402000000000000000000");
  for (int tick = 0; tick < 3; ++tick) {
    clock->advance(1s);
    EXPECT_EQ(app.receive(33).size(), 66U);
  }
}

// The tests whose peers come from several addresses run in a network of their own: a connection
// from a loopback address other than 127.0.0.1 can hold a port that a program probing 127.0.0.1
// alone takes for free.
void with_own_network(const std::function<void(ServerRig&)>& body) {
  run_in_network_namespace(NamespaceNetwork::Link, [&] {
    ServerRig rig;
    body(rig);
  });
}

TEST(DirconPlaces, SoundBehaviourSeventeenthClientIsClosedAtAccept) {
  with_own_network([](ServerRig& rig) {
    rig.start("Zwift");
    auto apps = rig.take_every_place();
    EXPECT_TRUE(rig.await_line("Dircon: client limit of 16 reached, refusing 127.0.0.1:"));
    // The served ones still answer.
    apps[15]->send(bytes(kPing));
    EXPECT_EQ(apps[15]->receive(6), kPing);
  });
}

// Sound behaviour: when every place is taken, a newcomer takes the place of the client that has
// sent nothing for longest, if for 10 s at least; an app that keeps writing keeps its place.
TEST(DirconPlaces, SoundBehaviourANewcomerTakesThePlaceOfTheClientQuietLongest) {
  with_own_network([](ServerRig& rig) {
    rig.start("Zwift");
    // Each host speaks once, 100 ms after the one before: the first accepted is the quietest so far.
    std::vector<std::unique_ptr<App>> apps;
    for (std::size_t i = 0; i < kMaxClients; ++i) {
      apps.push_back(std::make_unique<App>(rig.port, Route{ServerRig::loopback(i)}));
      apps.back()->send(bytes(kPing));
      ASSERT_EQ(apps.back()->receive(6), kPing);
      rig.clock->advance(100ms);
    }
    rig.clock->advance(9s - 1600ms);  // 9 s after the first spoke
    apps[0]->send(bytes(kPing));
    ASSERT_EQ(apps[0]->receive(6), kPing);
    {
      App early(rig.port, Route{ServerRig::loopback(0)});  // nobody has been quiet for 10 s yet
      EXPECT_TRUE(early.closed_by_server());
      EXPECT_TRUE(rig.await_line("Dircon: client limit of 16 reached, refusing 127.0.0.1:"));
    }
    rig.clock->advance(1200ms);  // the second has been quiet for 10.1 s, the third for 10 s, the fourth 9.9 s
    std::vector<std::unique_ptr<App>> riders;
    for (std::size_t replaced : {1U, 2U}) {
      riders.push_back(std::make_unique<App>(rig.port, Route{ServerRig::loopback(kMaxClients + riders.size())}));
      riders.back()->send(bytes(kPing));
      EXPECT_EQ(riders.back()->receive(6), kPing);
      EXPECT_TRUE(apps[replaced]->closed_by_server()) << replaced;
      EXPECT_TRUE(
          rig.await_line(fmt::format("Dircon: client limit of 16 reached, closing {}:{} (quiet for 10 s) for",
                                     ServerRig::loopback(replaced), ntohs(apps[replaced]->address().sin_port))));
    }
    App late(rig.port, Route{ServerRig::loopback(0)});
    EXPECT_TRUE(late.closed_by_server());
    EXPECT_TRUE(rig.await_line("Dircon: client limit of 16 reached, refusing 127.0.0.1:", 2));
    apps[0]->send(bytes(kPing));
    EXPECT_EQ(apps[0]->receive(6), kPing);
  });
}

// Sound behaviour: a connection that sends no whole frame within 10 s of being accepted is
// closed, so connections that stay silent cannot keep the cycling app out.
TEST(DirconPlaces, SoundBehaviourSilentConnectionsAreClosedAfterTenSecondsAndTheRiderGetsIn) {
  with_own_network([](ServerRig& rig) {
    rig.start("Zwift");
    auto silent = rig.take_every_place();
    // The notifier, the summary of the connection lines past the fifth, and each silent one's 10 s.
    ASSERT_TRUE(rig.clock->wait_for_sleepers(1 + 1 + kMaxClients));
    rig.clock->advance(10s);
    for (auto& app : silent) EXPECT_TRUE(app->closed_by_server());
    App rider(rig.port);
    rider.send(bytes(kPing));
    EXPECT_EQ(rider.receive(6), kPing);
    EXPECT_TRUE(rig.await_line("Dircon: read error from 127.0.0."));
    EXPECT_TRUE(std::any_of(rig.seen.begin(), rig.seen.end(), [](const std::string& l) {
      return l.ends_with(": no complete frame within 10 s of connecting");
    }));
  });
}

// One busy host and the cycling app on another.
constexpr auto kBusyHost = tandrel::test::kNamespaceAddress;
constexpr auto kAppHost = "127.0.0.1";

// Opens connections from the busy host until it holds `count` of them or has tried `attempts`
// times; each pings once. The ones the server kept.
std::vector<std::unique_ptr<App>> busy_connections(const ServerRig& rig, std::size_t count, std::size_t attempts) {
  std::vector<std::unique_ptr<App>> kept;
  for (std::size_t i = 0; i < attempts && kept.size() < count; ++i) {
    auto busy = std::make_unique<App>(rig.port, Route{kBusyHost, kBusyHost});
    busy->send(bytes(kPing));
    if (busy->receive(6) == kPing) kept.push_back(std::move(busy));
  }
  return kept;
}

// Every connection pings; the ones the server closed drop out.
void ping_all(std::vector<std::unique_ptr<App>>& connections) {
  std::erase_if(connections, [](auto& c) {
    c->send(bytes(kPing));
    return c->receive(6) != kPing;
  });
}

std::string subscribe_bike_data() { return "010501000010" + U(0x2AD2); }
std::string zero_bike_data() { return "01060000001B" + U(0x2AD2) + "6402000000000000000000"; }

// Sound behaviour: one remote address holds at most 4 places; beyond them a newcomer from it is
// refused while its own connections keep talking, so a busy host never keeps another host's app out.
TEST(DirconShare, SoundBehaviourAHostPingingOnSixteenConnectionsLeavesTheAppOfAnotherHostServedAtOnce) {
  with_own_network([](ServerRig& rig) {
    rig.start("Zwift");
    auto busy = busy_connections(rig, kMaxClients, kMaxClients);
    EXPECT_EQ(busy.size(), kMaxClientsPerAddress);
    EXPECT_TRUE(
        rig.await_line(fmt::format("Dircon: {} already holds 4 connections, refusing {}:", kBusyHost, kBusyHost)));
    // A ping every 9 s: never quiet for 10 s.
    rig.clock->advance(9s);
    ping_all(busy);
    EXPECT_EQ(busy.size(), kMaxClientsPerAddress);
    App app(rig.port, Route{kAppHost});
    app.send(bytes(subscribe_bike_data()));
    EXPECT_EQ(app.receive(22 + 33), subscribe_bike_data() + zero_bike_data());
  });
}

// Sound behaviour: an app that subscribed and then only reads keeps its place beside a host
// that keeps 15 connections pinging and opens a new one every second.
TEST(DirconShare, SoundBehaviourAnAppThatOnlyReadsKeepsItsPlaceBesideABusyHost) {
  with_own_network([](ServerRig& rig) {
    rig.start("Zwift");
    App app(rig.port, Route{kAppHost});
    app.send(bytes(subscribe_bike_data()));
    ASSERT_EQ(app.receive(22 + 33), subscribe_bike_data() + zero_bike_data());
    auto busy = busy_connections(rig, kMaxClients - 1, kMaxClients - 1);
    for (int second = 1; second <= 30; ++second) {
      rig.clock->advance(1s);
      ASSERT_EQ(app.receive(33), zero_bike_data()) << "second " << second;
      ping_all(busy);
      App newcomer(rig.port, Route{kBusyHost, kBusyHost});
      EXPECT_TRUE(newcomer.closed_by_server()) << "second " << second;
    }
    EXPECT_EQ(busy.size(), kMaxClientsPerAddress);
  });
}

// Sound behaviour: once a client has sent a frame it may stay quiet for as long as it likes (an
// app riding a steady ERG workout sends nothing for minutes) while no newcomer needs its place.
TEST_F(DirconServer, SoundBehaviourAClientThatHasSentAFrameIsNeverClosedForItsSilence) {
  start("Zwift");
  App app(port);
  app.send(bytes(kPing));
  ASSERT_EQ(app.receive(6), kPing);
  // Nothing of the connection waits on the clock any more; only the notifier sleeps.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(clock->sleepers(), 1U);
  for (int minute = 0; minute < 30; ++minute) clock->advance(1min);
  app.send(bytes(kPing));
  EXPECT_EQ(app.receive(6), kPing);
}

// Sound behaviour: accepted connections send TCP keepalive probes, so a peer that vanished
// without closing gives its place back.
TEST_F(DirconServer, SoundBehaviourAcceptedConnectionsKeepAlive) {
  start("Zwift");
  App app(port);
  app.send(bytes(kPing));
  ASSERT_EQ(app.receive(6), kPing);
  // The server's end of this connection, among this process's sockets: its peer is `app`.
  const auto mine = app.address();
  int accepted = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = -1;
    const auto name = entry.path().filename().string();
    std::from_chars(name.data(), name.data() + name.size(), fd);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        peer.sin_port == mine.sin_port && peer.sin_addr.s_addr == mine.sin_addr.s_addr) {
      accepted = fd;
    }
  }
  ASSERT_GE(accepted, 0);
  auto option = [&](int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(accepted, level, name, &value, &length), 0);
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 30);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 10);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
}

// Sound behaviour: lines a peer causes are held to 5 of a kind per 10 s, and a peer that
// connects again gets no fresh allowance.
TEST_F(DirconServer, SoundBehaviourReconnectingPeersShareFiveConnectionLinesPerTenSeconds) {
  start("Zwift");
  for (int i = 0; i < 8; ++i) {
    App app(port);
    app.send(bytes(kPing));
    ASSERT_EQ(app.receive(6), kPing);
  }
  // The eighth reply proves the eighth admission; the summary waits for its window's end.
  EXPECT_TRUE(await_line("Dircon: client connected from", 5));
  EXPECT_EQ(count_seen("Not logged:"), 0U);
  clock->advance(10s);
  EXPECT_TRUE(await_line(R"(Not logged: 3 more lines like "Dircon: client connected from {}" within 10 s)"));
  EXPECT_EQ(count_seen("Dircon: client connected from"), 5U);
}

TEST_F(DirconServer, StoppingEndsEverySession) {
  start("Zwift");
  App app(port);
  ASSERT_TRUE(await_line("Dircon: client connected from"));
  handle->cancel_token.cancel();
  EXPECT_TRUE(app.closed_by_server());
  EXPECT_TRUE(await_line("Dircon server stopping"));
  EXPECT_TRUE(await_line("Dircon: client 127.0.0.1:"));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [](const std::string& l) { return l.ends_with("removed (remaining: 0)"); }));
}

TEST_F(DirconServer, SoundBehaviourPortZeroIsRefused) {
  auto started = start_dircon_server(0, "Zwift", {runtime.executor(), state, trainer, windows, clock}, {}, {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "DirCon port must be between 1 and 65535");
}

TEST_F(DirconServer, APortInUseIsLoggedAndShiftsThroughTheHandleFail) {
  asio::io_context io;
  asio::ip::tcp::acceptor holder(io, asio::ip::tcp::endpoint(asio::ip::tcp::v4(), port));
  start("Zwift", false);
  // The nine pauses between ten attempts.
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(100ms);
  }
  ASSERT_TRUE(await_line(fmt::format("Dircon: failed to bind 0.0.0.0:{}: ", port)));
  auto handles = state::make_server_handles();
  auto sent = asio::co_spawn(
      runtime.executor(),
      [](state::ServerHandlesCell h, state::DirconHandle d) -> runtime::Task<void> {
        (co_await h->lock())->dircon_handle = std::move(d);
        co_await state::send_dircon(h, state::ShiftRear{+1});
      }(handles, *handle),
      asio::use_future);
  ASSERT_EQ(sent.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(await_line("Dircon shift send failed: channel closed"));
}

TEST_F(DirconServer, ShiftsMoveTheVirtualGearAndTellTheWindows) {
  start("Zwift");
  EXPECT_TRUE(handle->tx.try_send(state::ShiftRear{+1}));
  ASSERT_TRUE(await_line("Dircon: virtual gear → 34×15 (ratio 2.27)"));
  // The windows are told right after the line is written.
  std::vector<tandrel::test::RecordingApp::Event> events;
  tandrel::test::eventually([&] {
    for (auto& e : windows->take()) events.push_back(std::move(e));
    return events.size() >= 2;
  });
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].payload.dump(), R"({"front":0,"rear":5,"chainring":34,"cog":17,"ratio":2.0})");
  EXPECT_EQ(events[1].name, "virtual-gear-update");
  EXPECT_EQ(events[1].payload["cog"], 15);
}

TEST_F(DirconServer, OversizedFrameEndsTheSession) {
  start("Zwift");
  App app(port);
  app.send(bytes("010401001001"));
  EXPECT_TRUE(app.closed_by_server());
  EXPECT_TRUE(await_line("Dircon: rejecting oversized frame (4097 bytes)"));
  EXPECT_TRUE(await_line("Dircon: read error from 127.0.0.1:"));
}

TEST_F(DirconServer, SoundBehaviourAFrameMustCompleteWithin30Seconds) {
  start("Zwift");
  App app(port);
  app.send(bytes(kPing));
  ASSERT_EQ(app.receive(6), kPing);
  app.send(bytes("010101"));
  // The notifier and the frame's deadline sleep on the clock.
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  clock->advance(30s);
  EXPECT_TRUE(app.closed_by_server());
  EXPECT_TRUE(await_line("Dircon: read error from 127.0.0.1:"));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [](const std::string& l) { return l.ends_with(": frame not completed within 30 s"); }));
}

// Sound behaviour: a client flooding unknown message ids for 10 s grows the log by less than 2 MB,
// at the default level and at debug. The flood runs a driven second at a time; the bytes counted
// are the lines as the log file would hold them.
struct DirconFlood : DirconServer, ::testing::WithParamInterface<log::Level> {};

TEST_P(DirconFlood, TenSecondsOfUnknownMessageIdsGrowTheLogByLessThanTwoMegabytes) {
  // Without the limit these lines alone would be some 3 MB at the default level, twice that at debug.
  constexpr int kFramesPerSecond = 3000;
  log.record_from(GetParam());
  start("Zwift");
  log.take();
  seen.clear();
  App app(port);
  std::vector<std::uint8_t> second;
  for (int i = 0; i < kFramesPerSecond; ++i) {
    const auto frame = bytes(fmt::format("0108{:02X}000000", i % 256));
    second.insert(second.end(), frame.begin(), frame.end());
  }
  for (int s = 0; s < 10; ++s) {
    app.send(second);
    // Every frame answered: every line of this second has been written or counted.
    ASSERT_EQ(app.receive(6 * kFramesPerSecond).size(), 12U * kFramesPerSecond);
    clock->advance(1s);
  }
  clock->advance(10s);
  const std::size_t kinds = GetParam() == log::Level::Debug ? 2 : 1;  // the reception lines are debug
  ASSERT_TRUE(await_line("Not logged:", kinds));

  std::size_t bytes_written = 0;
  std::uint64_t unknown_ids = 0;
  for (const auto& line : seen) {
    bytes_written += log::format_log_line({}, log::Level::Warn, "tandrel_app_lib::servers::dircon", line).size();
    if (line.starts_with("Dircon: unknown message ID 0x")) ++unknown_ids;
    constexpr std::string_view kHeld = "Not logged: ";
    if (line.starts_with(kHeld) && line.find("unknown message ID") != std::string::npos) {
      std::uint64_t count = 0;
      std::from_chars(line.data() + kHeld.size(), line.data() + line.size(), count);
      unknown_ids += count;
    }
  }
  EXPECT_LT(bytes_written, 2U << 20);
  // Nothing is lost from sight: the lines written and the ones summed up make the whole flood.
  EXPECT_EQ(unknown_ids, 10U * kFramesPerSecond);
  RecordProperty("log_bytes", static_cast<int>(bytes_written));
}

INSTANTIATE_TEST_SUITE_P(DefaultAndDebug, DirconFlood, ::testing::Values(log::Level::Info, log::Level::Debug),
                         [](const auto& info) { return info.param == log::Level::Info ? "Info" : "Debug"; });

TEST(DirconWrite, SoundBehaviourAWriteToAPeerThatStoppedReadingGivesUpAfter5Seconds) {
  runtime::Runtime runtime{1};
  auto clock = std::make_shared<runtime::DrivenClock>();
  asio::ip::tcp::acceptor listener(runtime.context(), asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  App peer(listener.local_endpoint().port(), 4096);
  auto socket = std::make_shared<Socket>(listener.accept());
  socket->non_blocking(true);
  // Small buffers on both ends, so a megabyte cannot fit in them: a larger write would only cost
  // time to fill (minutes under ThreadSanitizer, which watches every byte).
  socket->set_option(asio::socket_base::send_buffer_size(4096));
  auto result = asio::co_spawn(
      runtime.executor(),
      [](std::shared_ptr<Socket> s,
         std::shared_ptr<runtime::Clock> c) -> runtime::Task<std::expected<void, std::string>> {
        std::vector<std::uint8_t> big(1 << 20, 0x55);
        co_return co_await write_whole(*s, big, c);
      }(socket, clock),
      asio::use_future);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(5s);
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  auto written = result.get();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "write not completed within 5 s");
}

}  // namespace
}  // namespace tandrel::servers
