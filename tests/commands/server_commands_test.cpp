// The server commands against stand-in servers: what they start and stop, in which order, their
// logs, the sender slot of MyWhoosh Link, and real listening sockets restarted on one port.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>

#include "app/server_starters.hpp"
#include "commands/server.hpp"
#include "commands/support/device_rig.hpp"
#include "support/log_capture.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "state/mywhoosh_sender.hpp"

namespace tandrel::commands {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using log::Level;
using testing::Strings;

// The log target of the server commands; logged() reads its Info lines and the warning checks read
// its Warn lines.
constexpr auto kTarget = "tandrel_app_lib::commands::server";

// Ends `lingering` after its token is cancelled, then fires `ended` (unless it never ends).
runtime::Task<void> stand_in_server(runtime::CancellationToken token, runtime::CancellationToken ended,
                                    std::shared_ptr<runtime::Clock> clock, runtime::Clock::duration lingering,
                                    bool never_ends) {
  // Waits for a stop, then holds on for `lingering` of clock time before cancelling `ended`. A
  // stop or restart therefore has to wait on `ended`; with never_ends set it never fires, and a
  // stop can only time out.
  co_await token.cancelled();
  co_await clock->sleep(lingering);
  if (!never_ends) ended.cancel();
}

// Fake server starters that record each launch, port and handle, and can be told to fail binding
// or to never end.
struct StandIns {
  explicit StandIns(std::shared_ptr<runtime::Clock> clock) : clock(std::move(clock)) {}
  std::shared_ptr<runtime::Clock> clock;
  std::vector<DirconLaunch> dircon_launches;
  std::vector<std::uint16_t> mywhoosh_ports;
  std::vector<state::DirconHandle> dircon_handles;  // copies, to watch their tokens
  std::vector<state::MyWhooshHandle> mywhoosh_handles;
  // The receiving ends of the start_mywhoosh handles' channels, so a test can read what the sender
  // slot sends.
  std::vector<runtime::Receiver<nlohmann::json>> mywhoosh_queues;
  // When set, both starters return this error after recording the attempt, without spawning
  // anything.
  std::optional<std::string> bind_error;
  bool never_ends = false;
  // The order of events: "start N" and "ended N".
  std::vector<std::string> events;

  template <class Message>
  state::ServerHandle<Message> make(asio::any_io_executor executor, runtime::Receiver<Message>* keep) {
    // Capacity 32. The receiver is handed out only when `keep` is given; otherwise rx goes out of
    // scope when make returns.
    auto [tx, rx] = runtime::channel<Message>(32);
    state::ServerHandle<Message> handle{.cancel_token = {}, .tx = tx, .ended = {}};
    if (keep) *keep = std::move(rx);
    // Spawned on the starter's own executor with 30 ms of lingering, so a restart takes at least
    // that long on the driven clock.
    runtime::spawn(executor, stand_in_server(handle.cancel_token, handle.ended, clock, 30ms, never_ends));
    return handle;
  }

  ServerStarters starters() {
    return ServerStarters{
        .dircon = [this](DirconLaunch launch) -> runtime::Task<std::expected<state::DirconHandle, std::string>> {
          // Recorded before the bind check, so failed attempts also appear in dircon_launches.
          dircon_launches.push_back(launch);
          if (bind_error) co_return std::unexpected(*bind_error);
          auto handle = make<state::DirconCommand>(co_await asio::this_coro::executor, nullptr);
          dircon_handles.push_back(handle);
          co_return handle;
        },
        .mywhoosh = [this](std::uint16_t port) -> runtime::Task<std::expected<state::MyWhooshHandle, std::string>> {
          mywhoosh_ports.push_back(port);
          if (bind_error) co_return std::unexpected(*bind_error);
          runtime::Receiver<nlohmann::json> queue;
          // The handle keeps a copy of tx for the sender slot, while the queue keeps rx, so
          // try_send from the slot can be read back here.
          auto handle = make<nlohmann::json>(co_await asio::this_coro::executor, &queue);
          mywhoosh_queues.push_back(std::move(queue));
          mywhoosh_handles.push_back(handle);
          co_return handle;
        },
        .local_ip = [] { return std::string("192.168.1.20"); },
    };
  }
};

struct ServerCommandTest : ::testing::Test, testing::DeviceRig {
  // Fresh cells for each test; states() hands copies of these same pointers to every command.
  state::ServerHandlesCell handles = state::make_server_handles();
  state::MyWhooshSenderSlot mywhoosh_tx = runtime::make_slot<std::shared_ptr<state::MyWhooshSender>>();
  StandIns stand_ins{driven.clock};

  // Built on each call from the fixture's shared members, so separate calls still act on the same
  // handle cells and slots.
  ServerStates states() { return {state, handles, trainer, mywhoosh_tx, driven.clock}; }
  CommandResult run(runtime::Task<CommandResult> task) { return driven.run(std::move(task)); }
  Strings logged() { return logs.messages(Level::Info, kTarget); }
  // Reads under the cell's lock whether each handle slot holds a running server: first the dircon
  // slot, then the mywhoosh slot.
  std::pair<bool, bool> filled() {
    auto read = [](state::ServerHandlesCell h) -> runtime::Task<std::pair<bool, bool>> {
      auto held = co_await h->lock();
      co_return std::pair{held->dircon_handle.has_value(), held->mywhoosh_handle.has_value()};
    };
    return driven.run(read(handles));
  }
  std::shared_ptr<state::MyWhooshSender> sender() {
    auto read = [](state::MyWhooshSenderSlot s) -> runtime::Task<std::shared_ptr<state::MyWhooshSender>> {
      auto held = co_await s->lock();
      // An empty slot reads as nullptr.
      co_return held->value_or(nullptr);
    };
    return driven.run(read(mywhoosh_tx));
  }
  void TearDown() override {
    run(stop_dircon(states()));
    run(stop_mywhoosh(states()));
    driven.advance(100ms);
  }
};

TEST_F(ServerCommandTest, DirconStartsWithTheDrivetrainOfThatMomentAndARestartEndsTheOldServerFirst) {
  // A stop with nothing running succeeds and logs nothing.
  EXPECT_EQ(run(stop_dircon(states())), CommandResult(nullptr));
  EXPECT_TRUE(logged().empty()) << "stopping nothing logs nothing";

  with_state([](state::AppState& s) {
    s.config.drivetrain_chainrings = {39, 53};
    s.config.drivetrain_cassette = {21, 11};
    return 0;
  });
  // The launch carries the drivetrain config as it stood at the start, in its stored order, not
  // sorted.
  EXPECT_EQ(run(start_dircon(36866, "Rouvy", states(), stand_ins.starters())), CommandResult(nullptr));
  ASSERT_EQ(stand_ins.dircon_launches.size(), 1u);
  const auto& launch = stand_ins.dircon_launches[0];
  EXPECT_EQ(launch.port, 36866);
  EXPECT_EQ(launch.cycling_app, "Rouvy");
  EXPECT_EQ(launch.chainrings, (std::vector<std::uint8_t>{39, 53}));
  EXPECT_EQ(launch.cassette, (std::vector<std::uint8_t>{21, 11}));
  // The launch shares the fixture's own state and trainer objects rather than copies.
  EXPECT_EQ(launch.state, state);
  EXPECT_EQ(launch.trainer, trainer);
  EXPECT_EQ(filled(), std::pair(true, false));

  // A restart: the first server is cancelled and has ended before the second one starts.
  const auto started_at = driven.clock->now();
  EXPECT_EQ(run(start_dircon(36866, "Zwift", states(), stand_ins.starters())), CommandResult(nullptr));
  ASSERT_EQ(stand_ins.dircon_handles.size(), 2u);
  EXPECT_TRUE(stand_ins.dircon_handles[0].cancel_token.is_cancelled());
  EXPECT_TRUE(stand_ins.dircon_handles[0].ended.is_cancelled());
  // The restart took at least the old server's 30 ms of lingering, which shows the start waited
  // for `ended` before launching again.
  EXPECT_GE(driven.clock->now() - started_at, 30ms);
  EXPECT_FALSE(stand_ins.dircon_handles[1].cancel_token.is_cancelled());
  EXPECT_EQ(logged(), (Strings{"Starting Dircon server on port 36866 for Rouvy",
                               "Starting Dircon server on port 36866 for Zwift"}));

  EXPECT_EQ(run(stop_dircon(states())), CommandResult(nullptr));
  EXPECT_TRUE(stand_ins.dircon_handles[1].ended.is_cancelled()) << "a stop answers once the server has ended";
  EXPECT_EQ(logged().back(), "Dircon server stopped");
  EXPECT_EQ(filled(), std::pair(false, false));
}

TEST_F(ServerCommandTest, SoundBehaviourPortZeroAndBindFailuresReachTheCaller) {
  // Port 0 is refused before any starter is called and before anything is logged.
  EXPECT_EQ(run(start_dircon(0, "Zwift", states(), stand_ins.starters())),
            CommandResult(std::unexpected(std::string("Dircon server needs a port from 1 to 65535, not 0"))));
  EXPECT_TRUE(stand_ins.dircon_launches.empty());
  EXPECT_TRUE(logged().empty());

  ASSERT_TRUE(run(start_dircon(36866, "Zwift", states(), stand_ins.starters())).has_value());
  ASSERT_TRUE(run(start_mywhoosh(51234, states(), stand_ins.starters())).has_value());
  stand_ins.bind_error = "Dircon: failed to bind 0.0.0.0:36866: Address already in use";
  // A bind error from the starter reaches the caller word for word.
  EXPECT_EQ(run(start_dircon(36866, "Zwift", states(), stand_ins.starters())),
            CommandResult(std::unexpected(*stand_ins.bind_error)));
  stand_ins.bind_error = "MyWhoosh: failed to bind 0.0.0.0:51234: Address already in use";
  EXPECT_EQ(run(start_mywhoosh(51234, states(), stand_ins.starters())),
            CommandResult(std::unexpected(*stand_ins.bind_error)));
  // The replaced servers were stopped; nothing stale is left behind.
  EXPECT_EQ(filled(), std::pair(false, false));
  EXPECT_EQ(sender(), nullptr);
  EXPECT_TRUE(stand_ins.dircon_handles[0].ended.is_cancelled());
  EXPECT_TRUE(stand_ins.mywhoosh_handles[0].ended.is_cancelled());
}

TEST_F(ServerCommandTest, MyWhooshSenderSlotFollowsTheRunningServer) {
  EXPECT_EQ(run(stop_mywhoosh(states())), CommandResult(nullptr));
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(sender(), nullptr);

  ASSERT_EQ(run(start_mywhoosh(51234, states(), stand_ins.starters())), CommandResult(nullptr));
  EXPECT_EQ(stand_ins.mywhoosh_ports, std::vector<std::uint16_t>{51234});
  ASSERT_NE(sender(), nullptr);
  // The sender in the slot feeds the running server's channel.
  ASSERT_TRUE(sender()->try_send(nlohmann::json{{"Action", "Lap"}}));
  EXPECT_EQ(stand_ins.mywhoosh_queues[0].try_recv(), nlohmann::json({{"Action", "Lap"}}));

  ASSERT_EQ(run(start_mywhoosh(51234, states(), stand_ins.starters())), CommandResult(nullptr));
  ASSERT_TRUE(sender()->try_send(nlohmann::json{{"Action", "Stop"}}));
  EXPECT_EQ(stand_ins.mywhoosh_queues[1].try_recv(), nlohmann::json({{"Action", "Stop"}}));
  // After the restart the slot points at the new server, and the old queue receives nothing.
  EXPECT_FALSE(stand_ins.mywhoosh_queues[0].try_recv());
  EXPECT_TRUE(stand_ins.mywhoosh_handles[0].ended.is_cancelled());

  EXPECT_EQ(run(stop_mywhoosh(states())), CommandResult(nullptr));
  EXPECT_EQ(sender(), nullptr);
  EXPECT_EQ(filled(), std::pair(false, false));
  // Each start logs, including one that replaces a running server; the stop logs once.
  EXPECT_EQ(logged(), (Strings{"Starting MyWhoosh Link server on port 51234",
                               "Starting MyWhoosh Link server on port 51234", "MyWhoosh server stopped"}));
}

TEST_F(ServerCommandTest, AServerThatNeverEndsHoldsAStopForTwoSecondsOnly) {
  stand_ins.never_ends = true;
  ASSERT_TRUE(run(start_dircon(36866, "Zwift", states(), stand_ins.starters())).has_value());
  const auto stopped_at = driven.clock->now();
  EXPECT_EQ(run(stop_dircon(states())), CommandResult(nullptr));
  // The stop stops waiting after 2 s of driven time and answers success with a warning rather than
  // an error.
  EXPECT_GE(driven.clock->now() - stopped_at, 2s);
  EXPECT_LT(driven.clock->now() - stopped_at, 2100ms);
  EXPECT_EQ(logs.messages(Level::Warn, kTarget), Strings{"Dircon server did not end within 2s"});
}

TEST_F(ServerCommandTest, LocalAddressComesFromTheLookupOrIsLoopback) {
  EXPECT_EQ(run(get_local_ip(stand_ins.starters())), CommandResult(Json("192.168.1.20")));
  EXPECT_EQ(run(get_local_ip(ServerStarters{})), CommandResult(Json("127.0.0.1")));
}

TEST_F(ServerCommandTest, SoundBehaviourBridgeModeServesTheStoredAppFromTheStart) {
  struct Case {
    const char* mode;
    const char* app;
    std::vector<std::string> dircon_apps;
    std::vector<std::uint16_t> mywhoosh_ports;
  };
  // Bridge mode starts the dircon server for the stored app on 36866, and also the start_mywhoosh
  // server on 51234 only for that app; standalone starts nothing.
  const Case cases[] = {
      {"bridge", "MyWhoosh", {"MyWhoosh"}, {51234}},
      {"bridge", "Zwift", {"Zwift"}, {}},
      {"standalone", "MyWhoosh", {}, {}},
  };
  for (const auto& c : cases) {
    StandIns fresh{driven.clock};
    with_state([&](state::AppState& s) {
      s.config.app_mode = c.mode;
      s.config.cycling_app = c.app;
      return 0;
    });
    driven.run(start_servers_for_stored_app(states(), fresh.starters()));
    std::vector<std::string> apps;
    for (const auto& launch : fresh.dircon_launches) {
      apps.push_back(launch.cycling_app);
      EXPECT_EQ(launch.port, 36866);
    }
    EXPECT_EQ(apps, c.dircon_apps) << c.mode << " " << c.app;
    EXPECT_EQ(fresh.mywhoosh_ports, c.mywhoosh_ports) << c.mode << " " << c.app;
    // Both servers are stopped between cases so that the next case starts from empty slots.
    run(stop_dircon(states()));
    run(stop_mywhoosh(states()));
  }
}

TEST_F(ServerCommandTest, SoundBehaviourAServerThatCannotStartAtStartUpIsShownToTheRider) {
  // Sound behaviour: a server that cannot start at start-up is shown to the rider: the start-up
  // attempt keeps its failures, and the interface takes them once.
  struct Case {
    const char* name;
    const char* mode;
    const char* app;
    bool dircon_fails;
    bool mywhoosh_fails;
    Json expected;
  };
  const std::string dircon_error = "Dircon: failed to bind 0.0.0.0:36866: Address already in use";
  const std::string mywhoosh_error = "MyWhoosh: failed to bind 0.0.0.0:51234: Address already in use";
  const Case cases[] = {
      {"nothing fails", "bridge", "MyWhoosh", false, false, Json::array()},
      {"standalone starts nothing", "standalone", "MyWhoosh", true, true, Json::array()},
      {"DirCon fails", "bridge", "Zwift", true, false,
       Json::array({{{"server", "DirCon"}, {"error", dircon_error}}})},
      {"MyWhoosh Link fails", "bridge", "MyWhoosh", false, true,
       Json::array({{{"server", "MyWhoosh Link"}, {"error", mywhoosh_error}}})},
      {"both fail", "bridge", "MyWhoosh", true, true,
       Json::array({{{"server", "DirCon"}, {"error", dircon_error}},
                    {{"server", "MyWhoosh Link"}, {"error", mywhoosh_error}}})},
  };
  for (const auto& c : cases) {
    // Fresh handle cells for each case, so failures kept by the previous case's start-up cannot be
    // taken here.
    handles = state::make_server_handles();
    StandIns fresh{driven.clock};
    ServerStarters starters = fresh.starters();
    if (c.dircon_fails) {
      // Replaces the starter with one that always fails; it captures by reference error strings
      // that outlive the loop.
      starters.dircon = [&](DirconLaunch) -> runtime::Task<std::expected<state::DirconHandle, std::string>> {
        co_return std::unexpected(dircon_error);
      };
    }
    if (c.mywhoosh_fails) {
      starters.mywhoosh = [&](std::uint16_t) -> runtime::Task<std::expected<state::MyWhooshHandle, std::string>> {
        co_return std::unexpected(mywhoosh_error);
      };
    }
    with_state([&](state::AppState& s) {
      s.config.app_mode = c.mode;
      s.config.cycling_app = c.app;
      return 0;
    });
    driven.run(start_servers_for_stored_app(states(), starters));
    EXPECT_EQ(run(take_server_start_failures(states())), CommandResult(c.expected)) << c.name;
    // Failures are handed over once; a second take returns an empty array.
    EXPECT_EQ(run(take_server_start_failures(states())), CommandResult(Json::array())) << c.name << ": taken twice";
    run(stop_dircon(states()));
    run(stop_mywhoosh(states()));
  }
  // Four warnings: one each in the two single-failure cases and two in "both fail". Standalone
  // mode never calls its failing starters.
  EXPECT_EQ(logs.messages(Level::Warn, kTarget).size(), 4u) << "each failure is still logged";
}

TEST_F(ServerCommandTest, SoundBehaviourTakingStartUpFailuresWaitsForTheStartUpAttempt) {
  // A page that loads before the servers have started waits for the attempt, at most
  // kStartupAttemptWait; without an attempt it answers with nothing once that has passed.
  with_state([](state::AppState& s) {
    s.config.app_mode = "bridge";
    s.config.cycling_app = "Zwift";
    return 0;
  });
  ServerStarters starters = stand_ins.starters();
  auto clock = driven.clock;
  // Fails only after 3 s of driven time, so the take below has to wait for it.
  starters.dircon = [clock](DirconLaunch) -> runtime::Task<std::expected<state::DirconHandle, std::string>> {
    co_await clock->sleep(3s);
    co_return std::unexpected(std::string("slow bind failed"));
  };
  // The attempt runs beside the page's question and needs 3s to bind.
  auto both = [](ServerStates states, ServerStarters starters) -> runtime::Task<CommandResult> {
    // The start-up attempt is spawned next to the question; the take waits for it instead of
    // answering before it has run.
    runtime::spawn(co_await asio::this_coro::executor, start_servers_for_stored_app(states, std::move(starters)));
    co_return co_await take_server_start_failures(states);
  };
  const auto started_at = driven.clock->now();
  EXPECT_EQ(driven.run(both(states(), starters)),
            CommandResult(Json::array({{{"server", "DirCon"}, {"error", "slow bind failed"}}})));
  EXPECT_GE(driven.clock->now() - started_at, 3s);
  // The answer came as soon as the 3 s attempt ended, not after the full wait.
  EXPECT_LT(driven.clock->now() - started_at, kStartupAttemptWait);

  // New cells with no attempt: the take waits all of kStartupAttemptWait, then answers an empty
  // array and warns.
  handles = state::make_server_handles();
  const auto asked_at = driven.clock->now();
  EXPECT_EQ(run(take_server_start_failures(states())), CommandResult(Json::array()));
  EXPECT_GE(driven.clock->now() - asked_at, kStartupAttemptWait);
  EXPECT_EQ(logs.messages(Level::Warn, kTarget).back(), "The servers' start-up attempt did not finish within 10s");
}

// A listener on loopback that holds its port for a moment after its stop, as a server task does
// until it wakes to its cancelled token.
struct LoopbackServers {
  // Atomic, since the starters run on a runtime with two threads.
  std::atomic<int> bound{0};
  std::vector<std::string> failures;

  ServerStarters starters(std::shared_ptr<runtime::Clock> clock) {
    return ServerStarters{
        .dircon = [this, clock](DirconLaunch launch) -> runtime::Task<std::expected<state::DirconHandle, std::string>> {
          const auto executor = co_await asio::this_coro::executor;
          // Shared so that the spawned closer below owns the acceptor after the starter has
          // returned.
          auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(executor);
          asio::error_code ec;
          acceptor->open(asio::ip::tcp::v4(), ec);
          // Each step runs only if the ones before it succeeded; the first error is recorded and
          // returned as its message.
          if (!ec) acceptor->bind({asio::ip::make_address_v4("127.0.0.1"), launch.port}, ec);
          if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
          if (ec) {
            failures.push_back(ec.message());
            co_return std::unexpected(ec.message());
          }
          ++bound;
          auto [tx, rx] = runtime::channel<state::DirconCommand>(32);
          state::DirconHandle handle{.cancel_token = {}, .tx = tx, .ended = {}};
          // Keeps the port bound for 20 ms after the cancel, then closes it and cancels `ended`; a
          // start that did not wait for `ended` would find the port still in use.
          runtime::spawn(executor, [](auto acceptor, auto token, auto ended, auto clock) -> runtime::Task<void> {
            co_await token.cancelled();
            co_await clock->sleep(20ms);
            acceptor->close();
            ended.cancel();
          }(acceptor, handle.cancel_token, handle.ended, clock));
          co_return handle;
        },
        .mywhoosh = {},
        .local_ip = {},
    };
  }
};

TEST(ServerCommandsOnLoopback, FiftyStopStartRoundsOnOnePortAllBind) {
  // Two worker threads on the real system clock, so the rounds run with real time and real
  // sockets.
  runtime::Runtime runtime(2);
  auto clock = std::make_shared<runtime::SystemClock>();
  // Binding port 0 lets the system pick a free port, which is released again when the probe is
  // destroyed.
  const std::uint16_t port = [] {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    return probe.local_endpoint().port();
  }();
  LoopbackServers servers;
  ServerStates states{state::make_app_state(config::AppConfig{}), state::make_server_handles(),
                      runtime::make_slot<std::shared_ptr<ble::Trainer>>(),
                      runtime::make_slot<std::shared_ptr<state::MyWhooshSender>>(), clock};
  for (int round = 0; round < 50; ++round) {
    // As the interface does: stop, then start; every other round a restart by start alone.
    if (round % 2 == 0) {
      ASSERT_TRUE(runtime::block_on(runtime.executor(), stop_dircon(states)).has_value());
    }
    // On odd rounds no stop comes first, so start_dircon itself has to end the previous server
    // before binding.
    auto started = runtime::block_on(runtime.executor(), start_dircon(port, "Zwift", states, servers.starters(clock)));
    ASSERT_TRUE(started.has_value()) << "round " << round << ": " << started.error();
  }
  // Each of the 50 rounds bound the port exactly once.
  EXPECT_EQ(servers.bound.load(), 50);
  EXPECT_TRUE(servers.failures.empty());
  ASSERT_TRUE(runtime::block_on(runtime.executor(), stop_dircon(states)).has_value());
}

}  // namespace
}  // namespace tandrel::commands

namespace tandrel::commands {
namespace {

// The program's own servers behind the commands, on this machine's loopback.
class ProgramServers : public ::testing::Test {
 protected:
  // Asks the system for a free loopback port; the probe releases it on return.
  static std::uint16_t free_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    return probe.local_endpoint().port();
  }
  template <class T>
  T run(runtime::Task<T> task) {
    return runtime::block_on(runtime.executor(), std::move(task));
  }
  // A connect succeeds only while something listens on the port.
  bool accepts(std::uint16_t port) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    asio::error_code ec;
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    return !ec;
  }

  test::LogCapture& logs = test::LogCapture::fresh();
  runtime::Runtime runtime{2};
  std::shared_ptr<runtime::SystemClock> clock = std::make_shared<runtime::SystemClock>();
  // The program's real server starters on the shared runtime and real clock.
  ServerStarters starters = app::cycling_app_servers(runtime.executor(), nullptr, clock);
  ServerStates states{state::make_app_state(config::AppConfig{}), state::make_server_handles(),
                      runtime::make_slot<std::shared_ptr<ble::Trainer>>(),
                      runtime::make_slot<std::shared_ptr<state::MyWhooshSender>>(), clock};
};

TEST_F(ProgramServers, FiftyStopStartRoundsOfTheDirconServerOnOnePortAllBind) {
  const std::uint16_t port = free_port();
  for (int round = 0; round < 50; ++round) {
    if (round % 2 == 0) {
      ASSERT_TRUE(run(stop_dircon(states)).has_value());
    }
    auto started = run(start_dircon(port, "Zwift", states, starters));
    ASSERT_TRUE(started.has_value()) << "round " << round << ": " << started.error();
  }
  // After the 50 rounds the last server is listening.
  EXPECT_TRUE(accepts(port));
  ASSERT_TRUE(run(stop_dircon(states)).has_value());
  // The port is already closed when the stop returns.
  EXPECT_FALSE(accepts(port)) << "a stop answers once the port is closed";
  EXPECT_TRUE(logs.messages(Level::Warn, kTarget).empty()) << "every server ended in time";
}

TEST_F(ProgramServers, SoundBehaviourABusyPortFailsTheStartWithTheBindError) {
  asio::io_context io;
  asio::ip::tcp::acceptor holder(io, {asio::ip::tcp::v4(), free_port()});
  const std::uint16_t port = holder.local_endpoint().port();
  EXPECT_EQ(
      run(start_dircon(port, "Zwift", states, starters)),
      CommandResult(std::unexpected(fmt::format("Dircon: failed to bind 0.0.0.0:{}: Address already in use", port))));
  EXPECT_EQ(
      run(start_mywhoosh(port, states, starters)),
      CommandResult(std::unexpected(fmt::format("MyWhoosh: failed to bind 0.0.0.0:{}: Address already in use", port))));

  const std::uint16_t free = free_port();
  ASSERT_EQ(run(start_mywhoosh(free, states, starters)), CommandResult(nullptr));
  EXPECT_TRUE(accepts(free));
  // Restarting on the same port must stop the first listener before binding again, or the bind
  // would fail.
  ASSERT_EQ(run(start_mywhoosh(free, states, starters)), CommandResult(nullptr)) << "a restart on the same port";
  ASSERT_EQ(run(stop_mywhoosh(states)), CommandResult(nullptr));
  // After the stop nothing listens on the port any more.
  EXPECT_FALSE(accepts(free));
}

}  // namespace
}  // namespace tandrel::commands
