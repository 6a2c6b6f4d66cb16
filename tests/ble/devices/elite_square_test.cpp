/*
 * Tests square_task, which looks for the Elite Square controller among known peripherals and then
 * by scan polls. Once found, it connects, subscribes to the button characteristic and turns button
 * masks into actions through a ButtonMapping. Progress goes to the bridge's status channel as
 * "connecting", "connected", "reconnecting" and "disconnected". A failed cycle is logged as a
 * warning and tried again after a 5 s pause until the cancellation token fires. SquareRig bundles
 * the simulated adapter and controller, the bridge tap that collects actions and statuses, and the
 * token; start launches the task and settles it, and finish cancels it and lets it unwind.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "ble/devices/elite_square.hpp"
#include "ble/gatt_uuids.hpp"
#include "ble/sim/sim_adapter.hpp"
#include "ble/sim/sim_elite_square.hpp"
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

constexpr auto kTarget = "tandrel_app_lib::ble::elite_square";
// Masks are logged as eight hex digits. Mask 2 maps to "none" and mask 8 has no entry, so both
// non-action cases are covered.
const ButtonMapping kMapping{{"00000001", "gear_up"}, {"00000002", "none"}, {"00000004", "fine_down"}};

struct SquareRig {
  test::LogCapture& logs = test::LogCapture::fresh();
  testing::Driven driven;
  std::shared_ptr<sim::SimAdapter> adapter = std::make_shared<sim::SimAdapter>("hci0", driven.clock);
  std::shared_ptr<sim::SimEliteSquare> square =
      std::make_shared<sim::SimEliteSquare>(testing::peripheral_id(0x10), "ELITE SQUARE 12", driven.clock);
  testing::BridgeTap bridge;
  runtime::CancellationToken token;

  // The task gets the adapter, the mapping, the bridge's action and status senders, the token and
  // the clock. Settling runs it until it blocks, so a known controller is already connected when
  // start returns.
  void start(ButtonMapping mapping = kMapping) {
    driven.start(square_task(SquareTaskArgs{
        adapter, std::move(mapping), bridge.tx.action_tx, bridge.tx.status_tx, token, driven.clock, {}, {}}));
    driven.settle();
  }
  // Returns the statuses sent since the previous call; tests call it once and discard the result
  // to drop earlier statuses.
  Strings statuses() { return bridge.statuses("square"); }

  // Advancing 10 ms after cancelling gives the task time to unwind. TearDown calls this so that
  // even a failing test ends the task.
  void finish() {
    token.cancel();
    driven.advance(10ms);
  }
};

struct SquareTaskTest : ::testing::Test, SquareRig {
  void TearDown() override { finish(); }
};

TEST_F(SquareTaskTest, FoundInCacheConnectedAndPressesBecomeTheProfilesActions) {
  adapter->add_known(testing::ftms_trainer(driven.clock));
  adapter->add_known(square);
  start();
  EXPECT_EQ(statuses(), (Strings{"connecting", "connected"}));
  EXPECT_TRUE(square->subscribed(kSquareButtonCharUuid));
  // Zero scan starts prove that the cached-peripheral lookup alone found the controller.
  EXPECT_EQ(adapter->scan_starts(), 0U);
  EXPECT_EQ(logs.messages(Level::Info, kTarget),
            (Strings{"Looking for Elite Square in cached peripherals...",
                     "Found Elite Square: ELITE SQUARE 12 (BDAddr(C4:0A:1B:2C:3D:10))", "Connecting to Elite Square...",
                     "Elite Square connected — listening for button presses"}));

  // A repeated mask is not acted on again: 8 is pressed twice but warns once. Mask 2, mapped to
  // "none", logs no Info line, so the last Info line is still the one for mask 4.
  for (const std::uint32_t mask : {1U, 1U, 0U, 4U, 2U, 2U, 8U, 8U, 0U}) {
    square->press(mask);
    driven.settle();
  }
  EXPECT_EQ(bridge.actions(), (Strings{"gear_up", "release", "fine_down", "release"}));
  EXPECT_EQ(logs.messages(Level::Warn, kTarget), Strings{"Square button 00000008 has no mapping"});
  EXPECT_EQ(logs.messages(Level::Info, kTarget).back(), "Square button 00000004 → fine_down");
}

TEST_F(SquareTaskTest, NameMarkerIsCaseSensitiveAndUnreadablePeripheralsAreSkipped) {
  // Builds a bare peripheral with the given final id byte, the given name and no characteristics.
  auto named = [&](std::uint8_t last, std::optional<std::string> name) {
    return std::make_shared<sim::SimPeripheral>(testing::peripheral_id(last), PeripheralProperties{std::move(name), {}},
                                                std::vector<sim::SimCharacteristic>{}, driven.clock);
  };
  auto unreadable = named(1, "SQUARE gone");
  unreadable->fail_always(PeripheralOp::Properties, "Device vanished");
  adapter->add_known(unreadable);
  adapter->add_known(named(2, "Square"));
  adapter->add_known(named(3, "square"));
  adapter->add_known(named(4, std::nullopt));
  adapter->add_known(std::make_shared<sim::SimPeripheral>(testing::peripheral_id(5), std::nullopt,
                                                          std::vector<sim::SimCharacteristic>{}, driven.clock));
  // None of these qualify, and the result is a null pointer, not an error. The unreadable one is
  // skipped instead of failing the search. The others lack the exact upper-case "SQUARE" (wrong
  // case or no name), and the last has no properties at all.
  EXPECT_EQ(driven.run(find_square_in_cache(*adapter)).value(), nullptr);

  // "SQUARE" may appear anywhere in the name; with two matches, the one with id 6, added first, is
  // returned.
  adapter->add_known(named(6, "myxSQUAREy"));
  adapter->add_known(named(7, "SQUARE second"));
  const auto found = driven.run(find_square_in_cache(*adapter));
  ASSERT_TRUE(found.has_value());
  ASSERT_NE(*found, nullptr);
  EXPECT_EQ((*found)->id(), testing::peripheral_id(6));

  // Only a failure of the peripheral listing itself becomes an error.
  adapter->fail_next(sim::AdapterOp::Peripherals, "Adapter gone");
  EXPECT_EQ(driven.run(find_square_in_cache(*adapter)).error().to_string(), "BLE error: Adapter gone");
}

TEST_F(SquareTaskTest, ControllerThatStartsAdvertisingIsFoundOnALaterPoll) {
  // The controller starts advertising 2.5 s in, so two polls log "not found yet" before a later
  // poll within 3 s finds it and the scan is stopped.
  adapter->add_advertiser(square, 2500ms);
  start();
  driven.advance(3s);
  EXPECT_EQ(statuses(), (Strings{"connecting", "connected"}));
  EXPECT_FALSE(adapter->scanning());
  EXPECT_EQ(logs.messages(Level::Debug, kTarget),
            (Strings{"Square scan poll 1/5 — not found yet", "Square scan poll 2/5 — not found yet"}));
}

TEST_F(SquareTaskTest, ControllerNeverSeenIsRetriedAfterTheFiveSecondPause) {
  // Five polls without the controller end the cycle with "not found". The pause then lasts exactly
  // 5 s (no status at 4990 ms, "connecting" at 5000 ms), and the next cycle starts a second scan.
  start();
  driven.advance(5s);
  EXPECT_EQ(logs.messages(Level::Debug, kTarget).size(), 5U);
  EXPECT_FALSE(adapter->scanning());
  EXPECT_EQ(logs.messages(Level::Warn, kTarget),
            Strings{"Square disconnected: Device not found: Elite Square not found, reconnecting in 5s..."});
  EXPECT_EQ(statuses(), (Strings{"connecting", "reconnecting"}));
  driven.advance(4990ms);
  EXPECT_EQ(statuses(), Strings{});
  driven.advance(10ms);
  EXPECT_EQ(statuses(), Strings{"connecting"});
  EXPECT_EQ(adapter->scan_starts(), 2U);
}

// Sound behaviour: a listing that fails while the scan polls ends the cycle with its error, and
// the scan with it: scans are counted, and a leaked one keeps the adapter discovering.
TEST_F(SquareTaskTest, AListingThatFailsDuringTheScanStillStopsIt) {
  // By 500 ms the scan is running, so the failing listing hits the cycle mid-scan.
  start();
  driven.advance(500ms);
  ASSERT_TRUE(adapter->scanning());
  adapter->fail_next(sim::AdapterOp::Peripherals, "Adapter gone");
  driven.advance(1s);
  EXPECT_EQ(logs.messages(Level::Warn, kTarget),
            Strings{"Square disconnected: BLE error: Adapter gone, reconnecting in 5s..."});
  EXPECT_FALSE(adapter->scanning());
  EXPECT_EQ(adapter->scan_stops(), adapter->scan_starts());
}

// Every road of a cycle that fails after the controller was found: its warn line, the pause, and
// (sound behaviour) no link left up through the pause once the link had come up.
TEST(SquareTaskRoads, AFailedCycleIsReportedAndLeavesNoLinkUpThroughThePause) {
  // Each case breaks one step after the controller is known. The test expects exactly one warning,
  // the statuses connecting then reconnecting, the link down during the pause, and a successful
  // next cycle.
  struct Case {
    const char* name;
    void (*arrange)(SquareRig&);
    const char* warning;
  };
  const Case cases[] = {
      {"stale connection cleared first, then the connect fails",
       [](SquareRig& r) {
         // Connecting the square first makes the task clear a stale link before its own connect,
         // whose failure is what gets reported.
         r.driven.run(r.square->connect());
         r.square->fail_next(PeripheralOp::Connect, "Peer busy");
       },
       "Square disconnected: Connection failed: Square connect failed: Peer busy, reconnecting in 5s..."},
      {"discovery fails", [](SquareRig& r) { r.square->fail_next(PeripheralOp::DiscoverServices, "GATT timeout"); },
       "Square disconnected: BLE error: GATT timeout, reconnecting in 5s..."},
      {"three failed subscriptions",
       [](SquareRig& r) { r.square->fail_next(PeripheralOp::Subscribe, "CCCD write failed", 3); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SquareRig rig;
    rig.adapter->add_known(rig.square);
    c.arrange(rig);
    rig.start();
    rig.driven.advance(2s);
    const auto warnings = rig.logs.messages(Level::Warn, kTarget);
    ASSERT_EQ(warnings.size(), 1U);
    if (c.warning) {
      EXPECT_EQ(warnings[0], c.warning);
    }
    EXPECT_EQ(rig.statuses(), (Strings{"connecting", "reconnecting"}));
    EXPECT_FALSE(rig.square->connected()) << "the link is down through the pause";
    // The pause ends in a cycle that succeeds.
    rig.driven.advance(5s);
    EXPECT_EQ(rig.statuses(), (Strings{"connecting", "connected"}));
    EXPECT_TRUE(rig.square->connected());
    rig.finish();
  }

  // A controller without the button characteristic.
  SquareRig rig;
  // The name contains "SQUARE", so the controller is found. Without characteristics the button
  // lookup fails after connecting and the link is dropped again, all within start's settle.
  auto plain = std::make_shared<sim::SimPeripheral>(testing::peripheral_id(0x11), PeripheralProperties{"SQUARE 2", {}},
                                                    std::vector<sim::SimCharacteristic>{}, rig.driven.clock);
  rig.adapter->add_known(plain);
  rig.start();
  EXPECT_EQ(rig.logs.messages(Level::Warn, kTarget),
            Strings{"Square disconnected: Characteristic not found: Square char "
                    "347b0043-7635-408b-8918-8ff3949ce592 not found, reconnecting in 5s..."});
  EXPECT_FALSE(plain->connected());
  rig.finish();
}

TEST_F(SquareTaskTest, CancellationEndsTheTaskWhereverItIs) {
  struct Case {
    const char* name;
    bool known;
    std::chrono::milliseconds before_cancel;
    Strings after_cancel;
  };
  // Cancelling in any phase must end with one "disconnected" status, no link, no scan, no open
  // event stream, and no new scan over the next 20 s. At 6 s the task is in the pause after five
  // polls; at 2 s it is still scanning.
  const Case cases[] = {
      {"while listening", true, 0ms, {"disconnected"}},
      {"during the pause", false, 6s, {"disconnected"}},
      {"while still scanning", false, 2s, {"disconnected"}},
  };
  for (const auto& c : cases) {
    SquareRig t;
    if (c.known) t.adapter->add_known(t.square);
    t.start();
    t.driven.advance(c.before_cancel);
    (void)t.statuses();
    t.token.cancel();
    t.driven.settle();
    EXPECT_EQ(t.statuses(), c.after_cancel) << c.name;
    EXPECT_FALSE(t.square->connected()) << c.name;
    EXPECT_FALSE(t.adapter->scanning()) << c.name;
    EXPECT_EQ(t.adapter->open_event_streams(), 0U) << c.name;
    const auto starts = t.adapter->scan_starts();
    t.driven.advance(20s);
    EXPECT_EQ(t.adapter->scan_starts(), starts) << c.name << ": nothing is tried after cancellation";
    t.finish();
  }
}

TEST_F(SquareTaskTest, ControllerSwitchedOffAndOnIsReconnectedWithOneWatcherAndNoButtonLeftDown) {
  adapter->add_known(square);
  start();
  (void)statuses();
  const auto other = testing::peripheral_id(0x11);
  // A disconnect event for a different peripheral id must be ignored.
  adapter->emit({CentralEvent::Kind::DeviceDisconnected, other});
  driven.settle();
  EXPECT_EQ(statuses(), Strings{}) << "another device's disconnect changes nothing";

  // Three rounds show that reconnecting does not pile up watchers. Each dropped link releases the
  // held button, the reconnect at 5 s fails, and the one at 10 s succeeds. Afterwards exactly one
  // adapter event stream and one controller notification stream are open.
  for (int round = 0; round < 3; ++round) {
    square->press(1);
    driven.settle();
    EXPECT_EQ(bridge.actions(), Strings{"gear_up"});

    square->fail_always(PeripheralOp::Connect, "Unreachable");
    square->drop_link();
    driven.settle();
    EXPECT_EQ(bridge.actions(), Strings{"release"}) << "a held button is let go when the controller goes";
    EXPECT_EQ(statuses(), Strings{"reconnecting"});
    driven.advance(5s);
    EXPECT_EQ(statuses(), (Strings{"connecting", "reconnecting"}));

    square->clear_faults();
    driven.advance(5s);
    EXPECT_EQ(statuses(), (Strings{"connecting", "connected"}));
    EXPECT_EQ(adapter->open_event_streams(), 1U) << "each cycle's watcher ends with its cycle";
    EXPECT_EQ(square->open_streams(), 1U);
  }
  const auto warns = logs.messages(Level::Warn, kTarget);
  EXPECT_NE(
      std::find(warns.begin(), warns.end(),
                "Square disconnected: Connection failed: Square connect failed: Unreachable, reconnecting in 5s..."),
      warns.end());
}

}  // namespace
}  // namespace tandrel::ble
