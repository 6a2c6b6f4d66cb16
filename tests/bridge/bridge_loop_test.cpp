/*
 * Tests the loop that turns controller actions into trainer writes, interface events, keyboard
 * events, log lines and messages to the Dircon and MyWhoosh queues, all driven by BridgeHarness on
 * a simulated clock. Most tests build a harness from an edited config, connect a simulated FTMS or
 * Zwift trainer, start the loop, and then clear the trainer's writes and the log so that only what
 * the loop does afterwards is checked. Each test then feeds actions, telemetry or connection
 * phases and moves the driven clock forward. The results are read back through control_writes,
 * h.app->take(), h.lines filtered by level and log target, and with_state, which runs a lambda
 * against the application state and returns its result. HangingPeripheral wraps a simulated
 * trainer so that its writes can hang, throw or be delayed, for the time-limit and scheduling
 * tests.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ble/gatt_uuids.hpp"
#include "ble/protocol/ftms_commands.hpp"
#include "ble/protocol/zwift_protocol.hpp"
#include "ble/support/world.hpp"
#include "bridge/support/bridge_harness.hpp"
#include "runtime/fault.hpp"
#include "state/mywhoosh_sender.hpp"

namespace tandrel::bridge {
namespace {

using namespace std::chrono_literals;
using log::Level;
using test::BridgeHarness;
using test::KeyEvent;
using Json = nlohmann::ordered_json;

// Log targets that the bridge loop and the server code write under; h.lines and the manual filters
// below match records against these exactly.
constexpr auto kBridge = "tandrel_app_lib::bridge";
constexpr auto kServers = "tandrel_app_lib::servers";

// Renders bytes as uppercase, zero-padded hex with no separators, so that a write compares as one
// string, for example {0x05, 0x64, 0x00} becomes "056400".
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (auto b : bytes) out += fmt::format("{:02X}", b);
  return out;
}

// Control-point writes that reached the trainer, as hex, from the connection on.
std::vector<std::string> control_writes(const ble::sim::SimPeripheral& p) {
  // Only writes to the FTMS control point that were marked delivered count. Writes made before the
  // last clear_writes are not in p.writes(), so callers clear after connecting to keep out the
  // connection's own setup writes.
  std::vector<std::string> out;
  for (const auto& w : p.writes()) {
    if (w.characteristic == ble::kFtmsControlPointUuid && w.delivered) out.push_back(hex(w.value));
  }
  return out;
}

// Takes a plain function pointer, so only captureless lambdas can be passed. The edited copy
// starts from a default AppConfig.
config::AppConfig config_with(void (*edit)(config::AppConfig&)) {
  config::AppConfig config;
  edit(config);
  return config;
}

TEST(BridgeLoop, GearUpWritesTheGradeOfTheNewGearToAnFtmsTrainer) {
  BridgeHarness h;
  // The default config is used here, so the trainer gets simulation parameters; the next test
  // shows that this choice comes from the config, not from the trainer type.
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  // Clears after connect but before start, so the expected list holds only the single write caused
  // by gear_up.
  sim->clear_writes();
  h.start();
  // Drops the lines logged while starting, so the info check below sees only the shift.
  h.log.take();

  h.action("gear_up");

  // Gear 2 of 24: one percent per gear below the middle, -10.5 %; crr 0.004, cw 0.51.
  EXPECT_EQ(control_writes(*sim), std::vector<std::string>{"110000E6FB2833"});
  EXPECT_EQ(sim->simulation(), (ble::sim::SimFtmsSimulation{0, -1050, 40, 51}));
  const auto events = h.app->take();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name, "gearbox-update");
  EXPECT_EQ(events[0].payload["current_gear"], 1);
  // The logged gear is 1 after a single gear_up from the start gear, which matches current_gear in
  // the event payload.
  EXPECT_EQ(h.lines(Level::Info, kBridge), std::vector<std::string>{"Trainer ← SIM grade=-10.5% (gear 1)"});
}

TEST(BridgeLoop, GearUpSendsTheGearRatioToAZwiftProtocolTrainer) {
  BridgeHarness h(config_with([](config::AppConfig& c) { c.trainer_protocol = "zwift"; }));
  auto sim = ble::testing::zwift_trainer(h.driven.clock);
  h.connect(sim, "zwift");
  sim->clear_writes();
  h.start();
  h.log.take();

  h.action("gear_up");

  // A single gear_up moves from the first default ratio to the second, so exactly one write is
  // expected and it must equal the library's own encoding of that ratio.
  EXPECT_EQ(sim->gear_ratio(), 8700U);  // the second default ratio, 0.87
  ASSERT_EQ(sim->writes().size(), 1U);
  EXPECT_EQ(sim->writes()[0].value, ble::encode_gear_ratio(8700, 75.0F));
  EXPECT_EQ(h.lines(Level::Info, kBridge), std::vector<std::string>{"Trainer ← SIM gear_ratio=0.87 (gear 1)"});
}

TEST(BridgeLoop, SimChoiceFollowsTheConfiguredProtocolNotTheTrainer) {
  // A Zwift-protocol trainer configured as FTMS gets the simulation parameters.
  BridgeHarness h;
  auto sim = ble::testing::zwift_trainer(h.driven.clock);
  h.connect(sim, "zwift");
  h.start();
  h.action("gear_up");
  // The Zwift trainer never received a gear ratio, only a simulation write, because
  // trainer_protocol is left at its default.
  EXPECT_EQ(sim->gear_ratio(), std::nullopt);
  ASSERT_TRUE(sim->simulation().has_value());
  EXPECT_EQ(sim->simulation()->grade, -1050);
}

TEST(BridgeLoop, ErgSendsTheTargetWithOvershootThenSettles) {
  BridgeHarness h(config_with([](config::AppConfig& c) {
    c.gear_mode = "erg";
    c.fine_step = 50;
    c.fine_step_max = 50;
  }));
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  sim->clear_writes();
  h.start();
  h.log.take();

  // _resync sends the current state without a press; in ERG mode the first target is the 100 W
  // floor and is sent as is, with no overshoot.
  h.action("_resync");  // first target: 100 W, the floor
  // The step of 50 W from 100 W is overshot by 0.3 of the step: 150 + 0.3 × 50 = 165 W is sent
  // first.
  h.action("fine_up");  // 150 W: 150 + 0.3 × 50
  EXPECT_EQ(control_writes(*sim), (std::vector<std::string>{"056400", "05A500"}));
  // At 490 ms after the overshoot the settle has not happened yet; at 550 ms it has, so the settle
  // to 150 W falls in the 500 ms window the log line names.
  h.driven.advance(490ms);
  EXPECT_EQ(control_writes(*sim).size(), 2U);
  h.driven.advance(60ms);
  EXPECT_EQ(control_writes(*sim), (std::vector<std::string>{"056400", "05A500", "059600"}));
  EXPECT_EQ(sim->target_power(), 150);
  EXPECT_EQ(
      h.lines(Level::Info, kBridge),
      (std::vector<std::string>{"Trainer ← ERG 100W (initial)", "Resync: sent gearbox state to trainer (mode=erg)",
                                "Trainer ← ERG 165W (overshoot from 100W, settle 150W in 500ms)",
                                "Trainer ← ERG 150W (overshoot settled)"}));
}

// The roads of trainer control not shown above, one case each: what is logged at info and which
// warnings follow.
TEST(BridgeLoop, TrainerControlRoads) {
  // One row per case: a config edit and a script, both captureless function pointers, then the
  // exact info lines expected under the bridge target and the opening text of each expected
  // warning, in order.
  struct Case {
    const char* name;
    void (*edit)(config::AppConfig&);
    void (*script)(BridgeHarness&, ble::sim::SimPeripheral&);
    std::vector<std::string> infos;
    std::vector<std::string> warning_starts;
  };
  // Shared edit for the overshoot cases: a 50 W step with an equal maximum keeps each fine_up at
  // exactly 50 W.
  const auto erg_50 = [](config::AppConfig& c) {
    c.gear_mode = "erg";
    c.fine_step = 50;
    c.fine_step_max = 50;
  };
  const Case cases[] = {
      {"a change within the dead band is sent plainly and clears the settle",
       [](config::AppConfig& c) {
         // A 4 W step is small enough that the change is sent plainly, with no overshoot, and
         // after 600 ms no settle line follows.
         c.gear_mode = "erg";
         c.fine_step = 4;
         c.fine_step_max = 4;
       },
       [](BridgeHarness& h, ble::sim::SimPeripheral&) {
         h.action("_resync");
         h.action("fine_up");
         h.action("release");
         h.driven.advance(600ms);
       },
       {"Trainer ← ERG 100W (initial)", "Resync: sent gearbox state to trainer (mode=erg)", "Trainer ← ERG 104W"},
       {}},
      {"a gear mode other than exactly erg or sim falls back to the plain target",
       [](config::AppConfig& c) { c.gear_mode = "ERG"; },
       [](BridgeHarness& h, ble::sim::SimPeripheral&) { h.action("_resync"); },
       {"Trainer ← ERG 100W (fallback)", "Resync: sent gearbox state to trainer (mode=ERG)"},
       {}},
      {"a failed target power",
       [](config::AppConfig& c) { c.gear_mode = "erg"; },
       [](BridgeHarness& h, ble::sim::SimPeripheral& sim) {
         // Every write fails from here on, so the resync and the write 200 ms later both fail, yet
         // the case expects only one warning.
         sim.fail_always(ble::sim::PeripheralOp::Write, "GATT error");
         h.action("_resync");
         h.driven.advance(200ms);  // the retry
       },
       {"Trainer ← ERG 100W (initial)", "Resync: sent gearbox state to trainer (mode=erg)"},
       {"Failed to set target power: Write failed: Set target power: GATT error"}},
      {"a failed gear ratio",
       [](config::AppConfig& c) { c.trainer_protocol = "zwift"; },
       [](BridgeHarness& h, ble::sim::SimPeripheral& sim) {
         // Setting trainer_protocol to zwift makes the loop below connect a Zwift trainer, so this
         // case exercises the gear-ratio path with its initial 0.75 ratio at gear 0.
         sim.fail_always(ble::sim::PeripheralOp::Write, "GATT error");
         h.action("_resync");
         h.driven.advance(200ms);  // the retry
       },
       {"Trainer ← SIM gear_ratio=0.75 (gear 0)", "Resync: sent gearbox state to trainer (mode=sim)"},
       {"Failed to set gear ratio: "}},
      {"a failed settle",
       erg_50,
       [](BridgeHarness& h, ble::sim::SimPeripheral& sim) {
         h.action("_resync");
         h.action("fine_up");
         h.action("release");
         // The failure starts after the overshoot write went through, so only the settle write,
         // 500 ms later, fails and is reported.
         sim.fail_always(ble::sim::PeripheralOp::Write, "GATT error");
         h.driven.advance(600ms);
       },
       {"Trainer ← ERG 100W (initial)", "Resync: sent gearbox state to trainer (mode=erg)",
        "Trainer ← ERG 165W (overshoot from 100W, settle 150W in 500ms)", "Trainer ← ERG 150W (overshoot settled)"},
       {"Failed to settle ERG target: Write failed: Set target power: GATT error"}},
      {"two changes 300 ms apart give one settle",
       erg_50,
       [](BridgeHarness& h, ble::sim::SimPeripheral&) {
         h.action("_resync");
         h.action("fine_up");
         h.action("release");
         // The second change comes 300 ms in, before the first settle is due at 500 ms. Its
         // overshoot starts from the settle target of 150 W, not the 165 W on the trainer, and
         // only one settled line ends the case.
         h.driven.advance(300ms);
         h.action("fine_up");
         h.action("release");
         h.driven.advance(600ms);
       },
       {"Trainer ← ERG 100W (initial)", "Resync: sent gearbox state to trainer (mode=erg)",
        "Trainer ← ERG 165W (overshoot from 100W, settle 150W in 500ms)",
        "Trainer ← ERG 215W (overshoot from 150W, settle 200W in 500ms)", "Trainer ← ERG 200W (overshoot settled)"},
       {}},
  };
  // Each case gets its own harness, trainer and log, so failures set up in one case do not carry
  // over to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeHarness h(config_with(c.edit));
    // The protocol is read back from the state, after the config edit, so that the case's own edit
    // decides which kind of trainer is connected.
    const bool zwift = h.with_state([](state::AppState& s) { return s.config.trainer_protocol == "zwift"; });
    std::shared_ptr<ble::sim::SimPeripheral> sim;
    if (zwift) {
      auto trainer = ble::testing::zwift_trainer(h.driven.clock);
      h.connect(trainer, "zwift");
      sim = trainer;
    } else {
      auto trainer = ble::testing::ftms_trainer(h.driven.clock);
      h.connect(trainer, "ftms");
      sim = trainer;
    }
    h.start();
    h.log.take();
    c.script(h, *sim);
    std::vector<std::string> infos;
    std::vector<std::string> warnings;
    // Records under any other target, and levels other than info and warn, are ignored.
    for (auto& r : h.log.take()) {
      if (r.target != kBridge) continue;
      if (r.level == Level::Info) infos.push_back(r.message);
      if (r.level == Level::Warn) warnings.push_back(r.message);
    }
    EXPECT_EQ(infos, c.infos);
    // Fails the case at once if the count differs and prints all warnings joined by " | ", so the
    // prefix checks below never index past either vector.
    ASSERT_EQ(warnings.size(), c.warning_starts.size()) << fmt::format("{}", fmt::join(warnings, " | "));
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_TRUE(warnings[i].starts_with(c.warning_starts[i])) << warnings[i];
    }
  }
}

TEST(BridgeLoop, LongPressRampsAndReleaseSettlesOnTheNearestGear) {
  // At 100 W per second the test expects each ramp step to add 5 W.
  BridgeHarness h(config_with([](config::AppConfig& c) { c.ramp_rate_watts_per_sec = 100; }));
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  h.start();
  h.action("gear_up");
  // The power right after the shift is the base that the ramp amounts below are measured from.
  const auto after_shift = h.with_state([](state::AppState& s) { return s.gearbox.current_watts(); });
  h.app->take();
  sim->clear_writes();

  // Nothing is emitted at 450 ms, and at 600 ms the ramp has begun, so the long press takes effect
  // somewhere between these two points.
  h.driven.advance(450ms);
  EXPECT_TRUE(h.app->take().empty()) << "no ramp before half a second";
  h.driven.advance(150ms);
  auto events = h.app->take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().payload["is_ramping"], true);
  // The first event only marks the start of the ramp and does not move the power. With n events
  // the power is the base plus 5 × (n − 1), and the trainer got n − 1 writes.
  EXPECT_EQ(events.back().payload["current_watts"], after_shift + 5 * (events.size() - 1));
  EXPECT_EQ(control_writes(*sim).size(), events.size() - 1) << "every tick that moves the power writes";

  // Release ends the ramp with one event and snaps the gear to the table entry nearest the ramped
  // power.
  h.action("release");
  events = h.app->take();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].payload["is_ramping"], false);
  const auto [gear, watts, nearest] = h.with_state([](state::AppState& s) {
    std::size_t best = 0;
    const auto table = s.gearbox.gear_watts();
    // Strict less-than keeps the lower index when two gears are equally near, and the loop's own
    // choice is expected to agree with that.
    for (std::size_t i = 1; i < table.size(); ++i) {
      if (std::abs(table[i] - s.gearbox.current_watts()) < std::abs(table[best] - s.gearbox.current_watts())) best = i;
    }
    return std::tuple{s.gearbox.current_gear(), s.gearbox.current_watts(), best};
  });
  EXPECT_EQ(gear, nearest);
  EXPECT_GT(watts, after_shift);
  const auto writes_at_release = control_writes(*sim).size();
  // Moving on 200 ms after the release brings no events and no writes, which shows that the ramp
  // no longer runs.
  h.driven.advance(200ms);
  EXPECT_TRUE(h.app->take().empty()) << "the ramp has stopped";
  EXPECT_EQ(control_writes(*sim).size(), writes_at_release);
}

// The tick keeps to the clock only while something needs it: with nothing held, ramping or
// settling, nothing waits on the clock. It comes back on the grid laid from the loop's start, so
// a long press after a long idle starts its ramp on the same tick as if the tick had never
// stopped: the first one at least half a second after the press.
TEST(BridgeLoop, NothingTicksWhileIdleAndTicksComeBackOnTheirGrid) {
  BridgeHarness h(config_with([](config::AppConfig& c) { c.gear_mode = "erg"; }));
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  // The grid is measured from this point, the moment just before the loop starts.
  const auto started = h.driven.clock->now();
  h.start();
  h.driven.advance(1234ms);
  // With nothing held, ramping or settling, the loop leaves no sleeper on the driven clock.
  EXPECT_EQ(h.driven.clock->sleepers(), 0U) << "idle: nothing waits on the clock";

  // Pressed at 1234 ms; one sleeper serves both the long-press window and the ERG settle.
  h.action("gear_up");  // an ERG step large enough to overshoot, then settle
  const auto pressed = h.driven.clock->now();
  EXPECT_EQ(h.driven.clock->sleepers(), 1U) << "the tick, for the long-press window and the settle";
  h.log.take();
  std::optional<runtime::Clock::time_point> ramp_at;
  // Steps 1 ms at a time, up to one second, so the exact moment the ramp line appears can be
  // recorded.
  for (int step = 0; step < 1000 && !ramp_at; ++step) {
    h.driven.advance(1ms);
    for (const auto& r : h.log.take()) {
      if (r.message == "Long-press ramp started (dir=+1)") ramp_at = h.driven.clock->now();
    }
  }
  ASSERT_TRUE(ramp_at.has_value());
  // The press was at 1234 ms, so 1234 + 500 = 1734 ms is the earliest allowed start. The ramp is
  // expected on the grid tick at 1750 ms, not 500 ms after the press.
  EXPECT_EQ(*ramp_at - started, 1750ms) << "the grid tick at or after " << (pressed - started + 500ms).count();

  h.action("release");
  // One second after release is past the settle of the last ramp step, so the tick stops and the
  // sleeper count drops back to zero.
  h.driven.advance(1000ms);  // past the settle of the last ramp step
  EXPECT_EQ(h.driven.clock->sleepers(), 0U) << "idle again";
  const auto writes = control_writes(*sim).size();
  h.driven.advance(5000ms);
  // Five more seconds of idle bring no further writes.
  EXPECT_EQ(control_writes(*sim).size(), writes);
}

TEST(BridgeLoop, ThreeFailedWritesDisconnectAndEmptyTheTrainerSlot) {
  BridgeHarness h;
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  h.start();
  // Each write fails from here. Each gear_up is followed by 200 ms, which leaves room for its
  // failed write to be counted before the next one.
  sim->fail_always(ble::sim::PeripheralOp::Write, "GATT error");
  h.action("gear_up");
  h.driven.advance(200ms);
  h.action("gear_up");
  h.driven.advance(200ms);
  // After two failures the trainer is still in its slot and the counter shows 2.
  EXPECT_NE(h.trainer(), nullptr);
  EXPECT_EQ(h.bridge->write_failures, 2U);
  // Clears the first two warnings, so the check below sees only the third write's warning and the
  // disconnect line.
  h.log.take();
  h.action("gear_up");
  h.driven.advance(200ms);

  EXPECT_EQ(h.trainer(), nullptr);
  EXPECT_FALSE(sim->connected());
  // The third consecutive failure disconnects the trainer, empties the slot and resets the counter
  // to zero for the next trainer.
  EXPECT_EQ(h.bridge->write_failures, 0U);
  const auto warnings = h.lines(Level::Warn, kBridge);
  ASSERT_EQ(warnings.size(), 2U);
  EXPECT_TRUE(warnings[0].starts_with("Failed to set simulation params: ")) << warnings[0];
  EXPECT_EQ(warnings[1], "3 consecutive BLE write failures — disconnecting trainer for reconnect");
}

// Sound behaviour: a refusal is a definite answer from a live link. It is reported, but the
// disconnect after three failures is for a link that does not answer; otherwise a trainer without
// simulation support would be dropped, reconnected, resynced and refused again for ever.
TEST(BridgeLoop, SoundBehaviourRefusalsAreReportedButDoNotCountTowardsTheDisconnect) {
  BridgeHarness h;
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  h.start();
  h.log.take();
  // The trainer answers the simulation op code with NotSupported on every attempt, so the link is
  // alive but refuses.
  sim->refuse_always(ble::kFtmsOpSetSimulation, ble::FtmsResult::NotSupported);
  // Four refusals, one more than the three-failure limit; release between presses keeps a long
  // press from starting.
  for (int i = 0; i < 4; ++i) {
    h.action("gear_up");
    h.action("release");
    h.driven.advance(200ms);
  }
  EXPECT_NE(h.trainer(), nullptr);
  EXPECT_TRUE(sim->connected());
  EXPECT_EQ(h.bridge->write_failures, 0U);
  const auto warnings = h.lines(Level::Warn, kBridge);
  EXPECT_EQ(warnings,
            std::vector<std::string>(4,
                                     "Failed to set simulation params: Write failed: Set simulation: trainer answered: "
                                     "op code not supported"));

  // A refused ERG target (a parameter out of the trainer's range) is the same answer.
  EXPECT_TRUE(h.with_state([](state::AppState& s) {
    s.config.gear_mode = "erg";
    return true;
  }));
  sim->refuse_always(ble::kFtmsOpSetTargetPower, ble::FtmsResult::InvalidParameter);
  for (int i = 0; i < 4; ++i) {
    h.action("gear_up");
    h.action("release");
    // 600 ms covers the 500 ms settle, so each round also sends a refused settle write.
    h.driven.advance(600ms);  // the settle step is refused too
  }
  EXPECT_NE(h.trainer(), nullptr);
  EXPECT_EQ(h.bridge->write_failures, 0U);
  const auto erg_warnings = h.lines(Level::Warn, kBridge);
  EXPECT_FALSE(erg_warnings.empty());
  // Every warning from either part must carry the invalid-parameter answer; warnings from the
  // first part are still in the log and were also checked.
  for (const auto& w : erg_warnings) EXPECT_TRUE(w.find("invalid parameter") != std::string::npos) << w;
}

TEST(BridgeLoop, ASuccessfulWriteResetsTheFailureCount) {
  BridgeHarness h;
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  h.start();
  // Fail, fail (2), succeed (back to 0), fail (1), fail (2), so the count ends at 2 and the
  // trainer stays connected.
  for (const bool fails : {true, true, false, true, true}) {
    if (fails) sim->fail_always(ble::sim::PeripheralOp::Write, "GATT error");
    h.action("gear_up");
    h.driven.advance(200ms);
    // Faults are cleared after each round, so the next round's write succeeds unless it sets them
    // again.
    sim->clear_faults();
  }
  EXPECT_EQ(h.bridge->write_failures, 2U);
  EXPECT_NE(h.trainer(), nullptr);
}

TEST(BridgeLoop, AFreshTrainerStoredMeanwhileIsNotRemoved) {
  BridgeHarness h;
  // Two failures bring the counter to 2, one short of the disconnect.
  auto failing = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(failing, "ftms");
  h.start();
  failing->fail_always(ble::sim::PeripheralOp::Write, "GATT error");
  h.action("gear_up");
  h.driven.advance(200ms);
  h.action("gear_up");
  h.driven.advance(200ms);

  // The third write fails while the link loop waits for the slot with a new trainer in hand: it
  // gets the slot when the bridge lets go of it after the write, before the bridge's removal.
  auto fresh = std::make_shared<ble::Trainer>(*h.trainer());
  // The action is sent from a coroutine started on the driven runtime rather than through
  // h.action, so the test can step in before the loop finishes handling it. The lambda has no
  // captures, and its argument lives in the coroutine frame.
  h.driven.start([](runtime::Sender<ble::Action> tx) -> runtime::Task<void> {
    co_await tx.send(ble::decode_action("gear_up"));
  }(h.channels.action_tx));
  // Settles the runtime so the loop takes the action and starts the third write, which fails.
  h.driven.settle();
  // This task waits on the slot's lock, which the bridge holds for the write, and stores the fresh
  // trainer as soon as the bridge lets go.
  h.driven.start([](ble::TrainerSlot slot, std::shared_ptr<ble::Trainer> t) -> runtime::Task<void> {
    auto held = co_await slot->lock();
    *held = std::move(t);
  }(h.trainer_slot, fresh));
  h.driven.advance(200ms);

  // The bridge's removal after the third failure must leave alone a slot that no longer holds the
  // trainer that failed. The counter is still reset, and the disconnect line still appears.
  EXPECT_EQ(h.trainer(), fresh);
  EXPECT_EQ(h.bridge->write_failures, 0U);
  EXPECT_EQ(h.lines(Level::Warn, kBridge).back(),
            "3 consecutive BLE write failures — disconnecting trainer for reconnect");
}

// Forwards everything to a simulated trainer, except that writes can be made to hang.
class HangingPeripheral final : public ble::Peripheral {
 public:
  HangingPeripheral(std::shared_ptr<ble::Peripheral> inner, std::shared_ptr<runtime::Clock> clock)
      : inner_(std::move(inner)), clock_(std::move(clock)) {}
  // Checked in order on each write: hang first, then throw, then delay. Any mix can be set between
  // actions.
  bool hang = false;
  bool throws = false;
  std::chrono::milliseconds delay{0};

  ble::PeripheralId id() const override { return inner_->id(); }
  runtime::Task<ble::CentralResult<std::optional<ble::PeripheralProperties>>> properties() override {
    return inner_->properties();
  }
  runtime::Task<ble::CentralResult<bool>> is_connected() override { return inner_->is_connected(); }
  runtime::Task<ble::CentralResult<>> connect() override { return inner_->connect(); }
  runtime::Task<ble::CentralResult<>> disconnect() override { return inner_->disconnect(); }
  runtime::Task<ble::CentralResult<>> discover_services() override { return inner_->discover_services(); }
  std::vector<ble::Characteristic> characteristics() const override { return inner_->characteristics(); }
  runtime::Task<ble::CentralResult<>> subscribe(ble::Characteristic c) override { return inner_->subscribe(c); }
  runtime::Task<ble::CentralResult<ble::NotificationStream>> notifications() override {
    return inner_->notifications();
  }
  runtime::Task<ble::CentralResult<>> write(ble::Characteristic c, std::vector<std::uint8_t> value,
                                            ble::WriteType type) override {
    // Sleeps a day on the driven clock, well past the loop's time limit, so the write stays
    // pending until the loop gives up on it.
    if (hang) co_await clock_->sleep(std::chrono::hours(24));
    if (throws) throw std::logic_error("write broke");
    if (delay > std::chrono::milliseconds(0)) co_await clock_->sleep(delay);
    // After any delay the write goes on to the simulated trainer, so its state and write log still
    // change.
    co_return co_await inner_->write(c, std::move(value), type);
  }
  runtime::Task<ble::CentralResult<>> request_throughput_connection_parameters() override {
    return inner_->request_throughput_connection_parameters();
  }

 private:
  std::shared_ptr<ble::Peripheral> inner_;
  std::shared_ptr<runtime::Clock> clock_;
};

TEST(BridgeLoop, AHungTrainerWriteCountsAsFailedAndFreesTheState) {
  BridgeHarness h;
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  auto hanging = std::make_shared<HangingPeripheral>(sim, h.driven.clock);
  h.connect(hanging, "ftms");
  h.start();
  h.log.take();
  hanging->hang = true;
  // The write from _resync hangs. At 4900 ms no failure is counted; at 5100 ms it is, which puts
  // the loop's time limit between the two, as the 5 s in the warning says.
  h.action("_resync");  // a write without a press, so no long press follows it
  h.driven.advance(4900ms);
  EXPECT_EQ(h.bridge->write_failures, 0U);
  h.driven.advance(200ms);
  EXPECT_EQ(h.bridge->write_failures, 1U);
  EXPECT_EQ(h.lines(Level::Warn, kBridge),
            std::vector<std::string>{"Failed to set simulation params: no answer within 5 s"});
  // The loop and the state are free again.
  hanging->hang = false;
  // With the hang gone, a shift goes through at once. The counter resets, and the gear moves,
  // which shows the state lock was released after the timeout.
  h.action("gear_up");
  EXPECT_EQ(h.bridge->write_failures, 0U);
  EXPECT_EQ(h.with_state([](state::AppState& s) { return s.gearbox.current_gear(); }), 1U);
}

// Sound behaviour: a write that throws is a fault, reported with its own text at once, not a
// write that took five seconds to answer while the application state was held.
TEST(BridgeLoop, SoundBehaviourAThrowingTrainerWriteFailsAtOnceWithItsOwnText) {
  BridgeHarness h;
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  auto throwing = std::make_shared<HangingPeripheral>(sim, h.driven.clock);
  h.connect(throwing, "ftms");
  std::vector<std::string> faults;
  // Installs a handler that collects fault messages. It is reset to empty at the end of the test
  // so that later tests do not push into this test's local vector.
  runtime::set_fault_handler([&faults](const runtime::Fault& f) { faults.push_back(f.message); });
  h.start();
  h.log.take();
  throwing->throws = true;
  const auto start = h.driven.clock->now();
  h.action("gear_up");
  EXPECT_EQ(h.bridge->write_failures, 1U);
  // The clock has not moved, so the throw ended the write at once instead of waiting out the time
  // limit.
  EXPECT_EQ(h.driven.clock->now(), start) << "no wait for the time limit";
  EXPECT_EQ(h.lines(Level::Warn, kBridge), std::vector<std::string>{"Failed to set simulation params: write broke"});
  EXPECT_EQ(faults, std::vector<std::string>{"write broke"});
  runtime::set_fault_handler({});
  throwing->throws = false;
  // Release and a second shift show that a working write clears the count after the thrown one.
  h.action("release");
  h.action("gear_up");
  EXPECT_EQ(h.bridge->write_failures, 0U);
}

// Sound behaviour: the tick is never queued behind other items. With a backlog of slow trainer
// writes a held button's ramp still starts on the first tick after half a second.
TEST(BridgeLoop, SoundBehaviourTheTickGoesBeforeABacklogOfSlowWrites) {
  BridgeHarness h;
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  auto slow = std::make_shared<HangingPeripheral>(sim, h.driven.clock);
  h.connect(slow, "ftms");
  h.start();
  slow->delay = 30ms;
  // Queues one press and thirty resyncs in a row. At 30 ms per write that is about 900 ms of
  // writes, well past the half-second window.
  h.driven.start([](runtime::Sender<ble::Action> tx) -> runtime::Task<void> {
    co_await tx.send(ble::decode_action("gear_up"));
    for (int i = 0; i < 30; ++i) co_await tx.send(ble::decode_action("_resync"));
  }(h.channels.action_tx));
  h.driven.settle();
  // The loop has taken the press and is in its first slow write; the ramp delay is measured from
  // here.
  const auto taken = h.driven.clock->now();  // the loop took the press and is writing
  h.log.take();
  std::optional<std::chrono::milliseconds> ramp_after;
  for (int step = 0; step < 2000 && !ramp_after; ++step) {
    h.driven.advance(1ms);
    for (const auto& r : h.log.take()) {
      if (r.message == "Long-press ramp started (dir=+1)") {
        ramp_after = std::chrono::duration_cast<std::chrono::milliseconds>(h.driven.clock->now() - taken);
      }
    }
  }
  ASSERT_TRUE(ramp_after.has_value());
  // The ramp must start between 500 and 550 ms after the press, even though the resyncs queued
  // behind it would take much longer to write.
  EXPECT_GE(*ramp_after, 500ms);
  EXPECT_LE(*ramp_after, 550ms) << "within one tick of half a second";
  // Writes are made fast again before release, so that the rest of the backlog drains quickly.
  slow->delay = 0ms;
  h.action("release");
}

TEST(BridgeLoop, TelemetryReachesTheStateAndTheInterface) {
  BridgeHarness h;
  h.start();
  // A missing heart rate becomes 0 in the state and in the event payload.
  h.telemetry({.speed_kmh = 31.5F, .power_watts = 212, .cadence_rpm = 88, .heart_rate = std::nullopt});
  EXPECT_EQ(h.with_state([](state::AppState& s) { return s.telemetry; }),
            (state::Telemetry{.power_watts = 212, .cadence_rpm = 88, .speed_kmh = 31.5F, .heart_rate = 0}));
  const auto events = h.app->take();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name, "telemetry-update");
  // The payload keys come in a fixed order, power, cadence, speed and heart rate, which differs
  // from the order of the telemetry fields passed in.
  EXPECT_EQ(events[0].payload.dump(), R"({"power_watts":212,"cadence_rpm":88,"speed_kmh":31.5,"heart_rate":0})");
}

TEST(BridgeLoop, ConnectionPhasesReachTheStateAndEveryPhaseIsEmitted) {
  struct Case {
    const char* device;
    const char* phase;
    bool square_connected;
    bool trainer_connected;
    const char* square_status;
    const char* trainer_status;
  };
  // Phases apply in order on one harness, and each row shows the state after all rows so far. The
  // last row shows that a controller reconnecting clears only its own connected flag and leaves
  // the trainer as it was.
  const Case cases[] = {
      {"trainer", "connecting", false, false, "disconnected", "connecting"},
      {"trainer", "connected", false, true, "disconnected", "connected"},
      {"square", "connected", true, true, "connected", "connected"},
      {"square", "reconnecting", false, true, "reconnecting", "connected"},
  };
  BridgeHarness h;
  h.start();
  for (const auto& c : cases) {
    h.status(c.device, c.phase);
    const auto connection = h.with_state([](state::AppState& s) { return s.connection; });
    EXPECT_EQ(connection.square_connected, c.square_connected) << c.device << " " << c.phase;
    EXPECT_EQ(connection.trainer_connected, c.trainer_connected) << c.device << " " << c.phase;
    EXPECT_EQ(ble::to_string(connection.square_status), c.square_status) << c.device << " " << c.phase;
    EXPECT_EQ(ble::to_string(connection.trainer_status), c.trainer_status) << c.device << " " << c.phase;
    const auto events = h.app->take();
    ASSERT_EQ(events.size(), 1U) << c.device << " " << c.phase;
    EXPECT_EQ(events[0].name, "connection-update");
    // The event payload must equal the JSON form of the whole connection state, and each phase
    // gives exactly one event.
    EXPECT_EQ(events[0].payload, Json(connection));
  }
}

TEST(BridgeLoop, BridgeModeTurnsGearAndFineActionsIntoDirconShiftsAndLeavesTheGearboxAlone) {
  using state::ShiftFront;
  using state::ShiftRear;
  struct Case {
    const char* id;
    state::DirconCommand two_chainrings;
    state::DirconCommand one_chainring;
  };
  // Gear actions map to the front derailleur and fine actions to the rear, whatever the
  // chainrings. The left-shift actions move the front only with two or more chainrings and the
  // rear with one.
  const Case cases[] = {
      {"gear_up", ShiftFront{+1}, ShiftFront{+1}},     {"gear_down", ShiftFront{-1}, ShiftFront{-1}},
      {"fine_up", ShiftRear{+1}, ShiftRear{+1}},       {"fine_down", ShiftRear{-1}, ShiftRear{-1}},
      {"left_shift_1", ShiftFront{+1}, ShiftRear{-1}}, {"left_shift_2", ShiftFront{-1}, ShiftRear{+1}},
      {"right_shift_1", ShiftRear{-1}, ShiftRear{-1}}, {"right_shift_2", ShiftRear{+1}, ShiftRear{+1}},
  };
  // Runs the table once with two chainrings and once with one; a fresh harness is built for each
  // pass.
  for (const auto& chainrings : {std::vector<std::uint8_t>{34, 50}, std::vector<std::uint8_t>{40}}) {
    config::AppConfig config;
    config.app_mode = "bridge";
    config.drivetrain_chainrings = chainrings;
    BridgeHarness h(config);
    auto sim = ble::testing::ftms_trainer(h.driven.clock);
    h.connect(sim, "ftms");
    sim->clear_writes();
    auto [tx, rx] = runtime::channel<state::DirconCommand>(state::kDirconQueueCapacity);
    // Puts a Dircon handle holding the channel's sender into the shared server cell, so the loop
    // has a server to send shifts to.
    h.driven.run([](state::ServerHandlesCell cell, runtime::Sender<state::DirconCommand> tx) -> runtime::Task<void> {
      auto held = co_await cell->lock();
      held->dircon_handle = state::DirconHandle{runtime::CancellationToken(), std::move(tx)};
    }(h.server_handles, tx));
    h.start();
    const auto before = h.with_state([](state::AppState& s) { return s.gearbox.snapshot(); });
    for (const auto& c : cases) {
      h.action(c.id);
      // Each action must leave exactly one command waiting on the queue, read without waiting.
      const auto sent = rx.try_recv();
      ASSERT_TRUE(sent.has_value()) << c.id;
      EXPECT_EQ(*sent, chainrings.size() >= 2 ? c.two_chainrings : c.one_chainring) << c.id;
    }
    h.driven.advance(1s);  // a held button starts no ramp in this mode
    // In bridge mode the gearbox is never touched: its snapshot, the interface events and the
    // trainer writes all stay as they were.
    EXPECT_EQ(h.with_state([](state::AppState& s) { return s.gearbox.snapshot(); }), before);
    EXPECT_TRUE(h.app->take().empty());
    EXPECT_TRUE(sim->writes().empty());
  }
}

TEST(BridgeLoop, DirconShiftsWithoutAServerAreDroppedAndAnEndedServerIsLogged) {
  config::AppConfig config;
  config.app_mode = "bridge";
  BridgeHarness h(config);
  h.start();
  h.log.take();
  h.action("gear_up");
  // With no Dircon server in the cell, the shift is dropped and nothing at all is logged.
  EXPECT_TRUE(h.log.take().empty());

  auto [tx, rx] = runtime::channel<state::DirconCommand>(state::kDirconQueueCapacity);
  h.driven.run([](state::ServerHandlesCell cell, runtime::Sender<state::DirconCommand> tx) -> runtime::Task<void> {
    auto held = co_await cell->lock();
    held->dircon_handle = state::DirconHandle{runtime::CancellationToken(), std::move(tx)};
  }(h.server_handles, tx));
  { auto ended = std::move(rx); }
  h.action("gear_up");
  EXPECT_EQ(h.lines(Level::Warn, kServers), std::vector<std::string>{"Dircon shift send failed: channel closed"});
}

TEST(BridgeLoop, MyWhooshActionsPutTheirControlObjectsOnTheQueue) {
  BridgeHarness h;
  auto [tx, rx] = runtime::channel<nlohmann::json>(state::kMyWhooshQueueCapacity);
  // Puts a MyWhoosh sender wrapping the queue's sender into the shared slot; without it the
  // actions below only give a debug line.
  h.driven.run([](state::MyWhooshSenderSlot slot, runtime::Sender<nlohmann::json> tx) -> runtime::Task<void> {
    auto held = co_await slot->lock();
    *held = std::make_shared<state::MyWhooshSender>(std::move(tx));
  }(h.mywhoosh_slot, tx));
  h.start();
  struct Case {
    const char* action;
    std::vector<const char*> controls;
  };
  // Rows run in order on one harness. A release sends a centring Steering "0" only after a
  // steering control, so the releases before and after that one send nothing. mw:Lap and an empty
  // mw: name both send an empty object.
  const Case cases[] = {
      {"mw:shift_up", {R"({"GearShifting":"1"})"}},
      {"mw:erg_down", {R"({"ERGDecrease":10})"}},
      {"mw:camera:3", {R"({"CameraAngle":"3"})"}},
      {"mw:Lap", {"{}"}},
      {"mw:", {"{}"}},
      {"release", {}},
      {"mw:steer_left", {R"({"Steering":"-1"})"}},
      {"release", {R"({"Steering":"0"})"}},
      {"release", {}},
  };
  for (const auto& c : cases) {
    h.action(c.action);
    std::vector<std::string> got;
    while (auto control = rx.try_recv()) got.push_back(control->dump());
    EXPECT_EQ(got, std::vector<std::string>(c.controls.begin(), c.controls.end())) << c.action;
  }
}

TEST(BridgeLoop, MyWhooshControlsThatFindNoRoomOrNoServerAreDroppedWithALine) {
  BridgeHarness h;
  h.start();
  h.log.take();
  h.action("mw:lap");
  // With no sender in the slot the control is dropped, and the only trace is a debug line.
  EXPECT_EQ(h.lines(Level::Debug, kBridge), std::vector<std::string>{"MyWhoosh action 'lap' (no client connected)"});

  // A queue of capacity 1: the steering control fills it, so both the lap control and the steering
  // centre that release sends are refused.
  auto [tx, rx] = runtime::channel<nlohmann::json>(1);
  h.driven.run([](state::MyWhooshSenderSlot slot, runtime::Sender<nlohmann::json> tx) -> runtime::Task<void> {
    auto held = co_await slot->lock();
    *held = std::make_shared<state::MyWhooshSender>(std::move(tx));
  }(h.mywhoosh_slot, tx));
  h.action("mw:steer_right");
  h.action("mw:lap");
  h.action("release");
  EXPECT_EQ(h.lines(Level::Warn, kBridge),
            (std::vector<std::string>{"Failed to send MyWhoosh control 'lap': no available capacity",
                                      "Failed to send steering center: no available capacity"}));
  // Only the first control queued made it through.
  EXPECT_EQ(rx.try_recv()->dump(), R"({"Steering":"1"})");
  { auto ended = std::move(rx); }
  h.action("mw:pause");
  EXPECT_EQ(h.lines(Level::Warn, kBridge),
            std::vector<std::string>{"Failed to send MyWhoosh control 'pause': channel closed"});
}

TEST(BridgeLoop, KeyActionsPressAndReleaseAndNoKeyStaysDown) {
  constexpr KeySym kSpace = 0x20;
  constexpr KeySym kA = 'a';
  BridgeHarness h;
  h.start();
  // Press and release send one key event each, down and then up.
  h.action("key:space");
  h.action("release");
  EXPECT_EQ(*h.key_events, (std::vector<KeyEvent>{{kSpace, true}, {kSpace, false}}));

  // A second key while the first is held lets the first go before it goes down.
  h.key_events->clear();
  h.action("key:space");
  // The expected events map key:A to the lowercase key.
  h.action("key:A");
  h.action("release");
  EXPECT_EQ(*h.key_events, (std::vector<KeyEvent>{{kSpace, true}, {kSpace, false}, {kA, true}, {kA, false}}));

  // So does a steering control that takes the key's place.
  h.key_events->clear();
  h.action("key:space");
  // The steering control lets the held key go and does not press a key of its own.
  h.action("mw:steer_left");
  EXPECT_EQ(*h.key_events, (std::vector<KeyEvent>{{kSpace, true}, {kSpace, false}}));
}

TEST(BridgeLoop, AnEmptyKeyNameFailsItsPressAndItsRelease) {
  BridgeHarness h;
  h.start();
  h.log.take();
  h.action("key:");
  h.action("release");
  // An empty key name sends no key event, and both the press and the release log an unknown-key
  // warning with the empty name.
  EXPECT_TRUE(h.key_events->empty());
  EXPECT_EQ(h.lines(Level::Warn, kBridge),
            (std::vector<std::string>{"Key press failed: Unknown key: ", "Key release failed: Unknown key: "}));
}

TEST(BridgeLoop, LosingTheControllerCountsAsARelease) {
  BridgeHarness h(config_with([](config::AppConfig& c) { c.ramp_rate_watts_per_sec = 100; }));
  h.start();
  // The controller is marked connected first, so the change to reconnecting below is a real loss.
  h.status("square", "connected");
  h.action("key:space");
  h.action("gear_up");
  // 600 ms is past the half-second long-press window, so by now the ramp is running.
  h.driven.advance(600ms);
  ASSERT_TRUE(h.with_state([](state::AppState& s) { return s.gearbox.is_ramping(); }));
  h.app->take();

  // Losing the controller ends the ramp and lets the held space key go. It emits the connection
  // update before the gearbox update, and no later tick emits anything.
  h.status("square", "reconnecting");

  EXPECT_FALSE(h.with_state([](state::AppState& s) { return s.gearbox.is_ramping(); }));
  EXPECT_EQ(h.key_events->back(), (KeyEvent{0x20, false}));
  EXPECT_EQ(h.app->names(), (std::vector<std::string>{"connection-update", "gearbox-update"}));
  h.driven.advance(200ms);
  EXPECT_TRUE(h.app->take().empty());
}

TEST(BridgeLoop, ResyncAndUnknownActionsWithoutATrainer) {
  BridgeHarness h;
  h.start();
  h.log.take();
  // Without a trainer the resync still logs its line; an unknown action is logged by its name.
  h.action("_resync");
  h.action("none");
  const auto records = h.log.take();
  std::vector<std::string> texts;
  for (const auto& r : records) {
    if (r.target == kBridge) texts.push_back(r.message);
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Resync: sent gearbox state to trainer (mode=sim)", "Unknown action: none"}));
  // Neither action changes the state, so no interface event is emitted.
  EXPECT_TRUE(h.app->take().empty());
}

TEST(BridgeLoop, RefusedEventsAreLoggedAndTheStateStillChanges) {
  BridgeHarness h;
  h.start();
  // From here the fake interface refuses every event. Each refused emit gives one warning, and the
  // state change it announced still takes effect.
  h.app->refuse(true);
  h.log.take();
  h.action("fine_up");
  h.telemetry({.speed_kmh = 0.0F, .power_watts = 100, .cadence_rpm = 0, .heart_rate = std::nullopt});
  h.status("trainer", "scanning");
  EXPECT_EQ(h.lines(Level::Warn, kBridge), (std::vector<std::string>{"Failed to emit gearbox-update: window gone",
                                                                     "Failed to emit telemetry-update: window gone",
                                                                     "Failed to emit connection-update: window gone"}));
  EXPECT_EQ(h.with_state([](state::AppState& s) { return s.connection.trainer_status; }), ble::DevicePhase::Scanning);
}

TEST(BridgeLoop, InitialGearboxStateAndStartFromTheSlot) {
  BridgeHarness h;
  h.log.take();
  // The initial state is emitted as one gearbox-update.
  h.driven.run(emit_initial_gearbox_state(h.app, h.state));
  const auto events = h.app->take();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name, "gearbox-update");
  EXPECT_EQ(events[0].payload["gear_display"], 1);

  // A slot with no bridge in it; start_bridge returns without running a loop. The only line logged
  // under the base target is the one that announces the initial state.
  auto slot = runtime::make_slot<std::shared_ptr<Bridge>>();
  h.driven.run(start_bridge(slot, h.app, h.state));  // empty slot: ends at once
  EXPECT_EQ(h.lines(Level::Info, "tandrel_app_lib"), std::vector<std::string>{"Initial gearbox state emitted"});
}

}  // namespace
}  // namespace tandrel::bridge

namespace tandrel::bridge {
namespace {

// In bridge mode _resync puts a Resync command on the Dircon queue and writes nothing to the
// trainer.
TEST(BridgeLoop, SoundBehaviourResyncInBridgeModeAsksTheDirconServerNotTheGearbox) {
  BridgeHarness h(config_with([](config::AppConfig& c) { c.app_mode = "bridge"; }));
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  sim->clear_writes();
  auto [tx, rx] = runtime::channel<state::DirconCommand>(state::kDirconQueueCapacity);
  h.driven.run([](state::ServerHandlesCell cell, runtime::Sender<state::DirconCommand> sender) -> runtime::Task<void> {
    auto held = co_await cell->lock();
    held->dircon_handle = state::DirconHandle{runtime::CancellationToken(), std::move(sender)};
  }(h.server_handles, std::move(tx)));
  h.start();
  h.action("_resync");
  EXPECT_EQ(rx.try_recv(), state::DirconCommand(state::Resync{}));
  EXPECT_TRUE(control_writes(*sim).empty());
}

}  // namespace
}  // namespace tandrel::bridge
