#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ble/support/driven.hpp"
#include "runtime/block_on.hpp"
#include "runtime/driven_clock.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "support/loopback_peers.hpp"
#include "servers/mywhoosh/mywhoosh_server.hpp"

namespace tandrel::servers {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::LogCapture;

constexpr auto kTarget = "tandrel_app_lib::servers::mywhoosh";
// Real time allowed for the kernel to pass bytes over loopback; never reached when things work.
constexpr auto kPatience = 5s;

// A game connected over loopback. `pump` lets the server run while the client waits.
class GameClient {
 public:
  GameClient(std::uint16_t port, std::function<void()> pump, int receive_buffer = 0)
      : pump_(std::move(pump)), connection_(port, receive_buffer) {
    pump_();
  }

  bool connected() const { return connection_.connected(); }
  // How the server names this client in its log.
  const std::string& peer() const { return connection_.peer(); }

  // The next line, or nothing when the server closed the connection or none came in time.
  std::optional<std::string> read_line() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        auto line = buffer_.substr(0, end + 1);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (closed_) return std::nullopt;
      pump_();
      pollfd ready{connection_.fd(), POLLIN, 0};
      if (::poll(&ready, 1, 1) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::recv(connection_.fd(), chunk, sizeof chunk, 0);
      if (got <= 0)
        closed_ = true;
      else
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
    return std::nullopt;
  }

  // Whether the server ended the connection (after any lines still on their way).
  bool ended_by_server() {
    while (read_line()) {
    }
    return closed_;
  }

  void send(const std::string& text) { connection_.send(text); }
  void close() { connection_.close(); }

 private:
  std::function<void()> pump_;
  test::LoopbackClient connection_;
  bool closed_ = false;
  std::string buffer_;
};

std::string line_for(const std::string& control_json) {
  return R"({"InGameControls":)" + control_json + R"(,"MessageType":"Controls"})" + "\n";
}

struct MyWhooshServerTest : ::testing::Test {
  LogCapture& log = LogCapture::installed();
  ble::testing::Driven driven;
  std::uint16_t port = test::free_tcp_port();
  std::optional<state::MyWhooshHandle> handle;

  MyWhooshServerTest() { log.take(); }
  ~MyWhooshServerTest() override {
    if (handle) stop();
  }

  void start() {
    handle = start_mywhoosh_server(port, driven.context.get_executor(), driven.clock);
    driven.settle();
  }
  void stop() {
    handle->cancel_token.cancel();
    handle.reset();
    driven.settle();
  }
  void send(const json& control) { ASSERT_TRUE(handle->tx.try_send(control)); }
  std::function<void()> pump() {
    return [this] { driven.settle(); };
  }
  // This server's log lines since the last call.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (auto& record : log.take()) {
      if (record.target == kTarget) out.push_back(std::move(record.message));
    }
    return out;
  }
  // Runs the server until `done` holds, giving the kernel real time to pass bytes.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      driven.settle();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
};

TEST_F(MyWhooshServerTest, ControlsQueuedBeforeAnyClientReachTheFirstOneInOrderAsExactLines) {
  start();
  EXPECT_EQ(lines(), std::vector<std::string>{fmt::format("MyWhoosh Link server listening on 0.0.0.0:{}", port)});
  for (int i = 1; i <= 5; ++i) send({{"GearShifting", std::to_string(i)}});
  GameClient game(port, pump());
  ASSERT_TRUE(game.connected());
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(game.read_line(), line_for(fmt::format(R"({{"GearShifting":"{}"}})", i)));
  }
  send(json::parse(R"({"Steering":"-1","Action":"Lap"})"));
  EXPECT_EQ(game.read_line(), line_for(R"({"Action":"Lap","Steering":"-1"})"));
  EXPECT_EQ(lines(), std::vector<std::string>{"MyWhoosh: client connected from " + game.peer()});
}

// Sound behaviour: the newest connection wins, since the game reconnects after a restart while its
// old connection may still look open.
TEST_F(MyWhooshServerTest, ASecondClientReplacesTheFirst) {
  start();
  GameClient first(port, pump());
  GameClient second(port, pump());
  EXPECT_TRUE(first.ended_by_server());
  send({{"UTurn", "true"}});
  EXPECT_EQ(second.read_line(), line_for(R"({"UTurn":"true"})"));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         fmt::format("MyWhoosh Link server listening on 0.0.0.0:{}", port),
                         "MyWhoosh: client connected from " + first.peer(),
                         "MyWhoosh: client disconnected from " + first.peer(),
                         "MyWhoosh: client connected from " + second.peer(),
                     }));
}

TEST_F(MyWhooshServerTest, BytesFromTheClientAreIgnoredAndItsCloseEndsTheService) {
  start();
  {
    GameClient game(port, pump());
    game.send("hello\n{\"not\":\"read\"}\n");
    send({{"CameraAngle", "2"}});
    EXPECT_EQ(game.read_line(), line_for(R"({"CameraAngle":"2"})"));
    lines();
    game.close();
    ASSERT_TRUE(run_until(
        [&] { return lines() == std::vector<std::string>{"MyWhoosh: client disconnected from " + game.peer()}; }));
  }
  GameClient next(port, pump());
  send({{"Emote", "1"}});
  EXPECT_EQ(next.read_line(), line_for(R"({"Emote":"1"})"));
}

// Sound behaviour: a write that takes longer than 5 s drops a client that stopped reading, and the
// server goes on serving others.
TEST_F(MyWhooshServerTest, AStalledClientIsDroppedAfterFiveSeconds) {
  start();
  GameClient stalled(port, pump(), 4096);
  const json big{{"Emote", std::string(64 * 1024, 'x')}};
  // Fill the socket buffers until a write waits: its time bound is then the clock's only sleeper.
  bool waiting = false;
  for (int i = 0; i < 400 && !waiting; ++i) {
    (void)handle->tx.try_send(big);
    driven.settle();
    std::this_thread::sleep_for(1ms);
    driven.settle();
    waiting = driven.clock->sleepers() > 0;
  }
  ASSERT_TRUE(waiting) << "the socket buffers never filled";
  lines();
  driven.advance(4900ms);
  EXPECT_TRUE(lines().empty());
  driven.advance(200ms);
  EXPECT_EQ(lines(), (std::vector<std::string>{"MyWhoosh: write failed, client gone",
                                               "MyWhoosh: client disconnected from " + stalled.peer()}));
  // What the full queue still held goes to the next client first, then a new control.
  GameClient next(port, pump());
  const auto pause = line_for(R"({"Action":"Pause"})");
  bool sent = false;
  std::optional<std::string> line;
  for (int i = 0; i < 100; ++i) {
    if (!sent) sent = handle->tx.try_send({{"Action", "Pause"}}).has_value();
    line = next.read_line();
    if (!line || *line == pause) break;
  }
  EXPECT_EQ(line, pause);
}

TEST_F(MyWhooshServerTest, StoppingEndsTheConnectedClientAndClosesTheQueue) {
  start();
  auto kept = handle->tx;  // as the MyWhoosh-sender slot keeps one until the stop empties it
  GameClient game(port, pump());
  lines();
  stop();
  EXPECT_TRUE(game.ended_by_server());
  EXPECT_EQ(lines(), (std::vector<std::string>{"MyWhoosh: client disconnected from " + game.peer(),
                                               "MyWhoosh server stopping"}));
  ASSERT_TRUE(run_until([&] { return kept.is_closed(); }));
  EXPECT_TRUE(kept.try_send({{"Action", "Stop"}}).error().is_closed());
  GameClient late(port, pump());
  EXPECT_FALSE(late.connected());
}

// Sound behaviour: a control that waited more than 5 s for a client is dropped when one connects.
TEST_F(MyWhooshServerTest, AControlOlderThanFiveSecondsIsNotSentWhenTheClientConnects) {
  start();
  send({{"UTurn", "true"}});
  driven.settle();
  driven.clock->advance(4s);
  send({{"Action", "Stop"}});
  driven.settle();
  driven.clock->advance(2s);
  send({{"GearShifting", "1"}});
  driven.settle();
  lines();
  driven.clock->advance(4s);
  GameClient game(port, pump());
  EXPECT_EQ(game.read_line(), line_for(R"({"GearShifting":"1"})"));
  EXPECT_EQ(lines(), (std::vector<std::string>{"MyWhoosh: client connected from " + game.peer(),
                                               "MyWhoosh: dropped 1 controls older than 5 s"}));
}

TEST_F(MyWhooshServerTest, APortInUseIsTriedForASecondThenLoggedAndTheQueueCloses) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(port);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  start();
  auto kept = handle->tx;
  driven.advance(900ms);
  EXPECT_TRUE(lines().empty());
  driven.advance(200ms);
  EXPECT_EQ(lines(),
            std::vector<std::string>{fmt::format("MyWhoosh: failed to bind 0.0.0.0:{}: Address already in use", port)});
  EXPECT_TRUE(kept.try_send({{"Action", "Lap"}}).error().is_closed());
  ::close(holder);
}

TEST_F(MyWhooshServerTest, APortFreedWithinTheSecondIsTaken) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(port);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  start();
  driven.advance(300ms);
  ::close(holder);
  driven.advance(100ms);
  EXPECT_EQ(lines(), std::vector<std::string>{fmt::format("MyWhoosh Link server listening on 0.0.0.0:{}", port)});
  GameClient game(port, pump());
  send({{"Action", "Resume"}});
  EXPECT_EQ(game.read_line(), line_for(R"({"Action":"Resume"})"));
}

// Sound behaviour: the connection lines are held to 5 of a kind per 10 s, so a peer that connects
// again and again cannot fill the log; a peer that connects again gets no fresh allowance.
TEST_F(MyWhooshServerTest, SoundBehaviourReconnectingClientsShareFiveLinesOfAKindPerTenSeconds) {
  start();
  std::vector<std::unique_ptr<GameClient>> games;
  for (int i = 0; i < 8; ++i) {
    games.push_back(std::make_unique<GameClient>(port, pump()));
    if (i > 0) {
      EXPECT_TRUE(games[i - 1]->ended_by_server()) << i;
    }
  }
  send({{"Action", "Lap"}});
  EXPECT_EQ(games.back()->read_line(), line_for(R"({"Action":"Lap"})"));
  std::vector<std::string> expected{fmt::format("MyWhoosh Link server listening on 0.0.0.0:{}", port)};
  for (int i = 0; i < 5; ++i) {
    expected.push_back("MyWhoosh: client connected from " + games[i]->peer());
    expected.push_back("MyWhoosh: client disconnected from " + games[i]->peer());
  }
  EXPECT_EQ(lines(), expected);
  driven.advance(10s);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         R"(Not logged: 3 more lines like "MyWhoosh: client connected from {}" within 10 s)",
                         R"(Not logged: 2 more lines like "MyWhoosh: client disconnected from {}" within 10 s)",
                     }));
}

// Peers that connect, send a few hundred bytes and close, again and again, while controls keep
// coming: the server on a pool of workers replaces its client over and over, closing a socket
// that its reader may be reading at that moment and writing to the one that takes its place. The
// sanitizers see any of that reach a socket from two threads at once; afterwards the server still
// serves a new client.
TEST(MyWhooshServerChurn, PeersThatSendAndCloseAgainAndAgainLeaveTheServerServing) {
  constexpr int kPeers = 6;
  constexpr int kRounds = 300;
  runtime::Runtime runtime(4);
  const auto port = test::free_tcp_port();
  auto started = runtime::block_on(
      runtime, start_listening_mywhoosh_server(port, runtime.executor(), std::make_shared<runtime::DrivenClock>()));
  ASSERT_TRUE(started) << started.error();
  auto& handle = *started;

  const auto refused = test::churn_loopback(port, kPeers, kRounds, std::string(300, 'x'), [&](int peer) {
    (void)handle.tx.try_send({{"GearShifting", std::to_string(peer)}});
  });
  EXPECT_EQ(refused, 0);

  // Every churning peer connected before this client, so the server takes it last and keeps it.
  // Until it does, a control may still go to a peer that has left: send it again until one comes.
  GameClient game(port, [] {});
  ASSERT_TRUE(game.connected());
  const auto marker = line_for(R"({"Action":"Lap"})");
  std::optional<std::string> line;
  for (int i = 0; i < 100 && line != marker; ++i) {
    (void)handle.tx.try_send({{"Action", "Lap"}});
    line = game.read_line();
  }
  EXPECT_EQ(line, marker);

  handle.cancel_token.cancel();
  handle.tx = {};
  runtime::block_on(runtime, handle.ended.cancelled());
}

}  // namespace
}  // namespace tandrel::servers
