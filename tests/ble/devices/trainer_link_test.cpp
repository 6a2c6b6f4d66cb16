/*
 * Drives trainer_link_loop against a simulated adapter and FTMS trainer on a driven clock. Each
 * test checks what the loop logs, which statuses, samples and actions reach the bridge tap, and
 * what sits in the trainer slot. LinkRig builds one such world, and connect_and_start must run
 * before a test triggers a drop, silence or cancellation. That call connects the trainer directly,
 * stores it in the slot, then starts the loop and settles it. Time moves only through
 * driven.advance and driven.settle, so the 5 s telemetry timeout and the reconnect waits fall at
 * exact simulated times.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "ble/devices/trainer.hpp"
#include "ble/devices/trainer_link.hpp"
#include "ble/gatt_uuids.hpp"
#include "ble/sim/sim_adapter.hpp"
#include "ble/support/channels.hpp"
#include "ble/support/driven.hpp"
#include "ble/support/world.hpp"
#include "support/log_capture.hpp"

namespace tandrel::ble {
namespace {

using namespace std::chrono_literals;
using log::Level;
using sim::PeripheralOp;
using Strings = std::vector<std::string>;

// Log target that logged() and the warning checks filter on; messages logged under any other
// target are never seen by them.
constexpr auto kTarget = "tandrel_app_lib::commands::device";

// True only when a captured message equals the given text whole at that level for kTarget; a
// substring match does not count.
bool logged(const test::LogCapture& logs, Level level, const std::string& message) {
  const auto all = logs.messages(level, kTarget);
  return std::find(all.begin(), all.end(), message) != all.end();
}

struct LinkRig {
  // A fresh capture per rig keeps messages from an earlier rig or test from satisfying a later
  // check.
  test::LogCapture& logs = test::LogCapture::fresh();
  testing::Driven driven;
  // Adapter and trainer share the driven clock, so scans, sleeps and timeouts advance together.
  std::shared_ptr<sim::SimAdapter> adapter = std::make_shared<sim::SimAdapter>("hci0", driven.clock);
  std::shared_ptr<sim::SimFtmsTrainer> trainer = testing::ftms_trainer(driven.clock);
  ble::TrainerSlot slot = runtime::make_slot<std::shared_ptr<Trainer>>();
  testing::BridgeTap bridge;
  runtime::CancellationToken token;
  // Address in the form find_peripheral matches, built from the sim trainer's id; the loop uses it
  // to find the trainer again on reconnect.
  std::string address = to_string(trainer->id());

  LinkRig() {
    // Registering the trainer lets a reconnect find it in the adapter's peripheral list; cadence
    // 90 is what the first sample must report.
    adapter->add_known(trainer);
    trainer->set_cadence(90);
  }

  void connect_and_start() {
    // Connects before the loop starts, as a caller hands over a live link; the 75.0F here and in
    // the loop arguments must agree.
    auto connected = driven.run(connect_trainer_ble(trainer, "ftms", 75.0F, driven.clock));
    ASSERT_TRUE(connected.has_value());
    // The slot is reached only under its lock, so storing runs as a coroutine that awaits the
    // guard.
    auto store = [](ble::TrainerSlot s, std::shared_ptr<Trainer> t) -> runtime::Task<void> {
      auto guard = co_await s->lock();
      *guard = std::move(t);
    };
    driven.run(store(slot, std::make_shared<Trainer>(std::move(*connected))));
    // The loop gets the same slot so a reconnect can replace the trainer in it; the bridge sender
    // ends are where its samples, statuses and actions show up.
    driven.start(trainer_link_loop(TrainerLinkArgs{address,
                                                   "ftms",
                                                   adapter,
                                                   slot,
                                                   bridge.tx.telemetry_tx,
                                                   bridge.tx.status_tx,
                                                   bridge.tx.action_tx,
                                                   token,
                                                   75.0F,
                                                   driven.clock,
                                                   {}}));
    driven.settle();
  }
  std::shared_ptr<Trainer> in_slot() {
    auto read = [](ble::TrainerSlot s) -> runtime::Task<std::shared_ptr<Trainer>> {
      auto guard = co_await s->lock();
      // An empty slot reads as nullptr so tests can compare against it.
      co_return guard->value_or(nullptr);
    };
    return driven.run(read(slot));
  }
  // Each call returns only the statuses sent since the previous call, as the successive
  // expectations in the tests show.
  Strings statuses() { return bridge.statuses("trainer"); }
  void finish() {
    // Cancelling alone runs nothing; the 10 ms advance lets the loop see the token and end.
    token.cancel();
    driven.advance(10ms);
  }
};

// The fixture is its own rig; finish in TearDown ends the loop so no task outlives the test.
struct TrainerLinkTest : ::testing::Test, LinkRig {
  void TearDown() override { finish(); }
};

TEST_F(TrainerLinkTest, FindPeripheralTakesTheFirstExactAddressMatch) {
  // first and twin are built alike, so the list holds two matches and the earliest must win.
  auto first = testing::ftms_trainer(driven.clock);
  auto twin = testing::ftms_trainer(driven.clock);
  const std::vector<std::shared_ptr<Peripheral>> list{testing::zwift_trainer(driven.clock), first, twin};
  EXPECT_EQ(find_peripheral(list, "BDAddr(C4:0A:1B:2C:3D:01)"), first);
  // Matching compares whole strings: the lower-case form and the bare address both give nullptr,
  // as does an empty list.
  EXPECT_EQ(find_peripheral(list, "BDAddr(c4:0a:1b:2c:3d:01)"), nullptr);
  EXPECT_EQ(find_peripheral(list, "C4:0A:1B:2C:3D:01"), nullptr);
  EXPECT_EQ(find_peripheral({}, address), nullptr);
}

TEST_F(TrainerLinkTest, TelemetryFlowsAndAnyNotificationKeepsTheLinkAlive) {
  connect_and_start();
  // Bike data and a status notification alternate 4 s apart, so bike data comes every 8 s, past
  // the 5 s limit; no reconnect shows that any notification resets the timer.
  for (int i = 0; i < 3; ++i) {
    trainer->emit_indoor_bike_data();
    driven.advance(4s);
    trainer->notify(kFtmsStatusUuid, {0x04});  // no sample, but proof of life
    driven.advance(4s);
  }
  const auto samples = bridge.samples();
  // Only bike data yields samples: three cycles give three, the status notifications none.
  ASSERT_EQ(samples.size(), 3U);
  EXPECT_EQ(samples.front().cadence_rpm, 90);
  EXPECT_EQ(samples.front().power_watts, 150);
  EXPECT_EQ(statuses(), Strings{});
  EXPECT_TRUE(logs.messages(Level::Warn, kTarget).empty());
}

TEST_F(TrainerLinkTest, SilentTrainerTimesOutAndIsReconnectedOnceWithAResync) {
  connect_and_start();
  const auto first = in_slot();
  trainer->set_silent(true);
  // 4999 ms is one short of the 5 s limit, so nothing may have happened yet; the next 1 ms must
  // trip it.
  driven.advance(4999ms);
  EXPECT_EQ(statuses(), Strings{});
  driven.advance(1ms);
  EXPECT_TRUE(logged(logs, Level::Warn, "Trainer telemetry timeout (5s) — connection likely dead"));
  EXPECT_TRUE(logged(logs, Level::Info, "Disconnecting stale trainer for reconnect..."));
  EXPECT_TRUE(logged(logs, Level::Info, "Scanning for trainer BDAddr(C4:0A:1B:2C:3D:01) to reconnect..."));
  EXPECT_EQ(statuses(), Strings{"reconnecting"});

  // Once the trainer talks again the reconnect can find it; 2 s is enough to finish.
  trainer->set_silent(false);
  driven.advance(2s);
  EXPECT_TRUE(logged(logs, Level::Info, "Trainer found for reconnect"));
  EXPECT_TRUE(logged(logs, Level::Info, "Trainer reconnected successfully"));
  EXPECT_EQ(statuses(), Strings{"connected"});
  // A successful reconnect asks the bridge for one resync through the action channel.
  EXPECT_EQ(bridge.actions(), Strings{"_resync"});
  // The slot now holds a new Trainer, not the stale one.
  EXPECT_NE(in_slot(), first);
  EXPECT_FALSE(adapter->scanning());

  // Its own disconnect of the stale link does not send the new link round again.
  trainer->emit_indoor_bike_data();
  driven.advance(3s);
  EXPECT_EQ(bridge.samples().size(), 1U);
  EXPECT_EQ(statuses(), Strings{});
  // One adapter event stream is open, so the stale link's stream was closed rather than left
  // beside the new one.
  EXPECT_EQ(adapter->open_event_streams(), 1U);
}

TEST_F(TrainerLinkTest, AdapterEventForTheTrainerReconnectsAtOnceAndOthersAreIgnored) {
  connect_and_start();
  // A disconnect for another peripheral id must not touch this link.
  adapter->emit({CentralEvent::Kind::DeviceDisconnected, testing::peripheral_id(0x77)});
  driven.settle();
  EXPECT_EQ(statuses(), Strings{});

  // Only the adapter reports the loss while the streams stay open, so detection cannot come from a
  // stream end or the timeout.
  trainer->drop_link(sim::LinkDrop{.adapter_event = true, .end_streams = false});
  driven.settle();
  EXPECT_TRUE(logged(logs, Level::Warn, "Adapter event: trainer disconnected (instant detection)"));
  EXPECT_TRUE(logged(logs, Level::Warn, "Trainer disconnect detected via adapter event — reconnecting"));
  EXPECT_EQ(statuses(), Strings{"reconnecting"});
  driven.advance(2s);
  EXPECT_EQ(statuses(), Strings{"connected"});
}

TEST_F(TrainerLinkTest, EndOfTheStreamAndFailedReconnectsAreRetried) {
  connect_and_start();
  // The first reconnect attempt fails at connect; the logged text shows the reconnect, connection
  // and FTMS layers each adding a prefix.
  trainer->fail_next(PeripheralOp::Connect, "Peer not answering");
  trainer->drop_link(sim::LinkDrop{.adapter_event = false, .end_streams = true});
  driven.settle();
  EXPECT_TRUE(logged(logs, Level::Warn, "Trainer notification stream ended"));
  driven.advance(1s);
  EXPECT_TRUE(
      logged(logs, Level::Warn,
             "Trainer reconnect failed: Connection failed: FTMS connect failed: Peer not answering, will retry..."))
      << fmt::format("{}", fmt::join(logs.messages(Level::Warn, kTarget), " | "));
  // Each attempt publishes "reconnecting" again, so one failure and one retry give two.
  EXPECT_EQ(statuses(), (Strings{"reconnecting", "reconnecting"}));
  driven.advance(2s);
  EXPECT_EQ(statuses(), Strings{"connected"});
}

// A loop that is being replaced may be waiting for room in a full telemetry channel (the bridge is
// busy); it must end on the token all the same, or the connection replacing it waits for the bridge.
TEST_F(TrainerLinkTest, CancellationEndsAWaitForRoomInAFullTelemetryChannel) {
  connect_and_start();
  // capacity + 1 samples: the channel takes kTelemetryCapacity and the loop is left waiting to
  // send the last.
  for (std::size_t i = 0; i <= bridge::kTelemetryCapacity; ++i) {
    trainer->emit_indoor_bike_data();
    driven.settle();
  }
  // Shows from the sender side that the channel is full, so the loop is truly blocked on its send.
  EXPECT_FALSE(bridge.tx.telemetry_tx.try_send(ble::TelemetrySample{})) << "the channel is full";
  token.cancel();
  driven.settle();
  EXPECT_TRUE(logged(logs, Level::Info, "Trainer reconnect loop cancelled during telemetry"));
  EXPECT_EQ(adapter->open_event_streams(), 0U);
  // The sample the loop was waiting to send never arrives; the channel holds exactly what fit.
  EXPECT_EQ(bridge.samples().size(), bridge::kTelemetryCapacity);
}

// Roads of the loop not shown above: a notification stream that cannot be opened sends it to
// reconnect at once, and a reconnect scan that cannot start still polls the adapter's list.
TEST(TrainerLinkRoads, AStreamThatCannotOpenAndAFailedReconnectScanStillEndConnected) {
  // Each case sets a fault before connecting, may trigger a drop afterwards, and may name a
  // warning that must be logged.
  struct Case {
    const char* name;
    void (*arrange)(LinkRig&);
    void (*trigger)(LinkRig&);
    const char* warning;
  };
  const Case cases[] = {
      {"the stream cannot open",
       // The first failure meets the connection's own stream for control-point answers.
       [](LinkRig& r) { r.trainer->fail_next(PeripheralOp::Notifications, "No notification stream", 2); },
       [](LinkRig&) {}, nullptr},
      {"the reconnect scan cannot start",
       [](LinkRig& r) { r.adapter->fail_next(sim::AdapterOp::StartScan, "Scan busy"); },
       [](LinkRig& r) { r.trainer->drop_link(); }, "Reconnect scan start failed: Scan busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig per case since TEST has no fixture; the finish at the end of the body ends each
    // rig's loop.
    LinkRig rig;
    c.arrange(rig);
    rig.connect_and_start();
    c.trigger(rig);
    rig.driven.advance(6s);
    if (c.warning) {
      EXPECT_TRUE(logged(rig.logs, Level::Warn, c.warning));
    }
    EXPECT_TRUE(logged(rig.logs, Level::Info, "Trainer reconnected successfully"));
    const auto statuses = rig.statuses();
    ASSERT_FALSE(statuses.empty());
    // Whatever happened between, the first status is "reconnecting" and the last "connected".
    EXPECT_EQ(statuses.front(), "reconnecting");
    EXPECT_EQ(statuses.back(), "connected");
    EXPECT_EQ(rig.bridge.actions(), Strings{"_resync"});
    EXPECT_NE(rig.in_slot(), nullptr);
    EXPECT_TRUE(rig.trainer->connected());
    EXPECT_FALSE(rig.adapter->scanning());
    rig.finish();
  }
}

// Sound behaviour: a reconnect scan that could not start is owed no stop. Scans are counted, and
// its stop would end the scan that another user (here a scan command) still runs.
TEST_F(TrainerLinkTest, SoundBehaviourAReconnectScanThatCouldNotStartLeavesAnothersScanRunning) {
  connect_and_start();
  // Another user's scan is running before the reconnect starts, and the adapter counts scans.
  ASSERT_TRUE(driven.run(adapter->start_scan()));
  adapter->fail_next(sim::AdapterOp::StartScan, "Scan busy");
  trainer->drop_link();
  driven.advance(3s);
  ASSERT_TRUE(logged(logs, Level::Info, "Trainer reconnected successfully"));
  EXPECT_TRUE(adapter->scanning()) << "the scan command's scan runs on";
  // The scan command's own stop brings the count to zero.
  ASSERT_TRUE(driven.run(adapter->stop_scan()));
  EXPECT_FALSE(adapter->scanning());
}

TEST_F(TrainerLinkTest, CancellationEndsTheLoopInEachPhase) {
  {
    // Each phase uses its own rig, so the fixture's own rig is never started in this test.
    LinkRig t;
    t.connect_and_start();
    t.token.cancel();
    t.driven.settle();
    EXPECT_TRUE(logged(t.logs, Level::Info, "Trainer reconnect loop cancelled during telemetry"));
    EXPECT_EQ(t.statuses(), Strings{});
    EXPECT_NE(t.in_slot(), nullptr) << "the trainer stays in the slot";
    EXPECT_EQ(t.adapter->open_event_streams(), 0U);
  }
  {
    LinkRig t;
    t.connect_and_start();
    // Every peripheral list request fails, so the reconnect cannot finish and the loop stays in
    // its reconnect phase.
    t.adapter->fail_always(sim::AdapterOp::Peripherals, "Adapter busy");
    t.trainer->drop_link();
    t.driven.advance(3s);
    EXPECT_TRUE(logged(t.logs, Level::Warn, "Get peripherals failed: Adapter busy"));
    EXPECT_EQ(t.statuses(), Strings{"reconnecting"});
    t.token.cancel();
    t.driven.settle();
    EXPECT_TRUE(logged(t.logs, Level::Info, "Trainer reconnect loop cancelled during reconnect"));
    // Cancelling during reconnect reports "disconnected", unlike cancelling while connected, and
    // stops the reconnect scan.
    EXPECT_EQ(t.statuses(), Strings{"disconnected"});
    EXPECT_FALSE(t.adapter->scanning());
    EXPECT_EQ(t.adapter->open_event_streams(), 0U);
  }
}

}  // namespace
}  // namespace tandrel::ble
