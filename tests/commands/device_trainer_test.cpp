/*
 * Tests the trainer commands connect_device, disconnect_device and get_connection_status against
 * the rig's simulated adapter and its FTMS and Zwift peripherals. A connect looks in the adapter
 * cache or else runs an active scan, then connects and records the trainer's name and address in
 * state and in config.json. It also stores the trainer and a loop token in their slots and starts
 * a link loop that feeds telemetry and statuses to the bridge. The tests follow that path through
 * log lines, connection-update fields, bridge channels and peripheral call counters. Cases cover
 * failures, replacement by another trainer, overlapping calls, full status channels, a disconnect
 * racing a reconnect, and the first target sent to the trainer. Table-driven tests build a fresh
 * rig per case so each one starts empty.
 */
#include <tuple>

#include <gtest/gtest.h>

#include "ble/gatt_uuids.hpp"
#include "ble/protocol/ftms_commands.hpp"
#include "bridge/trainer_control.hpp"
#include "commands/config_writes.hpp"
#include "commands/device_trainer.hpp"
#include "commands/support/device_rig.hpp"

namespace tandrel::commands {
namespace {

using namespace std::chrono_literals;
using ble::sim::PeripheralOp;
using log::Level;
using testing::Strings;

// Log target of the command layer, used to filter logs.messages.
constexpr auto kTarget = "tandrel_app_lib::commands::device";

struct TrainerCommandTest : ::testing::Test, testing::DeviceRig {
  // Addresses as strings, in the form connect_device takes and the saved config holds.
  std::string ftms_address = ble::to_string(ftms->id());
  std::string zwift_address = ble::to_string(zwift->id());

  TrainerCommandTest() { install_adapter(); }
  void TearDown() override { finish(); }

  CommandResult connect(const std::string& address, const std::string& protocol) {
    return driven.run(connect_device(address, protocol, app, trainer_states(), driven.clock));
  }
  // True when the message appears anywhere among that level's logs for the command target,
  // whatever its position or count.
  bool logged(Level level, const std::string& message) const {
    const auto all = logs.messages(level, kTarget);
    return std::find(all.begin(), all.end(), message) != all.end();
  }
};

TEST_F(TrainerCommandTest, TrainerInTheCacheIsConnectedRecordedSavedAndWatched) {
  adapter->add_known(square);
  adapter->add_known(ftms);
  EXPECT_EQ(connect(ftms_address, "ftms").value(), nullptr);

  // A cache hit: the trainer is found without a scan, which scan_starts being zero confirms below.
  EXPECT_EQ(logs.messages(Level::Info, kTarget),
            (Strings{"Connecting to trainer: BDAddr(C4:0A:1B:2C:3D:01) (ftms)", "Adapter cache has 2 peripherals",
                     "Trainer found in adapter cache", "Starting trainer BLE connect (protocol=ftms)..."}));
  EXPECT_EQ(app.connection_field("trainer_status"), (Strings{"connecting", "connected"}));
  // The name field goes from null while connecting to the name the trainer advertises.
  EXPECT_EQ(app.connection_field("trainer_name"), (Strings{"null", "KICKR CORE 5A1F"}));
  EXPECT_EQ(bridge.statuses("trainer"), Strings{"connected"});
  EXPECT_EQ(adapter->scan_starts(), 0U);

  // The config is written to config.json in the rig's config directory, and the in-memory config
  // holds the same address.
  const auto saved = config::load_config_from(config_dir / "config.json");
  EXPECT_EQ(saved.trainer_address, ftms_address);
  EXPECT_EQ(saved.trainer_name, "KICKR CORE 5A1F");
  EXPECT_EQ(saved.trainer_protocol, "ftms");
  EXPECT_EQ(with_state([](state::AppState& s) { return s.config.trainer_address; }), ftms_address);
  ASSERT_NE(trainer_in_slot(), nullptr);
  EXPECT_TRUE(loop_token_stored());

  ftms->emit_indoor_bike_data();
  driven.settle();
  EXPECT_EQ(bridge.samples().size(), 1U) << "the link loop feeds the bridge";
}

TEST_F(TrainerCommandTest, TrainerThatStartsAdvertisingIsFoundByTheScan) {
  // The Zwift trainer starts advertising only after 2.5 s, so the cache misses and the scan finds
  // it on its third attempt.
  adapter->add_advertiser(zwift, 2500ms);
  EXPECT_EQ(connect(zwift_address, "zwift").value(), nullptr);
  EXPECT_TRUE(logged(Level::Info, "Trainer not in cache, starting active scan..."));
  EXPECT_TRUE(logged(Level::Info, "Trainer found on scan attempt 3"));
  EXPECT_FALSE(adapter->scanning());
  // The Zwift protocol's handshake ran as part of the connect.
  EXPECT_TRUE(zwift->handshake_done());
  EXPECT_EQ(with_state([](state::AppState& s) { return s.config.trainer_protocol; }), "zwift");
}

TEST_F(TrainerCommandTest, FailuresRejectWithTheirTextAndLeaveTheStatusAsTheyFoundIt) {
  // statuses is the expected trainer_status history: connecting alone when the call fails before
  // any connection attempt, connecting then disconnected when the connection itself fails.
  struct Case {
    const char* name;
    std::function<void(testing::DeviceRig&)> arrange;
    std::string error;
    Strings statuses;
  };
  const Case cases[] = {
      {"never seen",
       [](testing::DeviceRig&) {},
       "Trainer not found after scan: BDAddr(C4:0A:1B:2C:3D:01)",
       {"connecting"}},
      {"no adapter",
       [](testing::DeviceRig& r) { r.install_no_adapter(); },
       "Adapter error: No Bluetooth adapter found",
       {"connecting"}},
      {"listing",
       [](testing::DeviceRig& r) { r.adapter->fail_always(ble::sim::AdapterOp::Peripherals, "Busy"); },
       "Get peripherals: Busy",
       {"connecting"}},
      {"scan start",
       [](testing::DeviceRig& r) { r.adapter->fail_always(ble::sim::AdapterOp::StartScan, "Radio off"); },
       "Scan start failed: Radio off",
       {"connecting"}},
      {"connection",
       [](testing::DeviceRig& r) {
         r.adapter->add_known(r.ftms);
         r.ftms->fail_always(PeripheralOp::Connect, "Peer refused");
       },
       "Trainer connect failed: Connection failed: FTMS connect failed: Peer refused",
       {"connecting", "disconnected"}},
  };
  // Each case gets a fresh rig so one case's adapter failures and peripherals cannot reach the
  // next; finish closes it at the end of the iteration.
  for (const auto& c : cases) {
    testing::DeviceRig rig;
    rig.install_adapter();
    c.arrange(rig);
    const auto result =
        rig.driven.run(connect_device(ftms_address, "ftms", rig.app, rig.trainer_states(), rig.driven.clock));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(rig.app.connection_field("trainer_status"), c.statuses) << c.name;
    EXPECT_FALSE(rig.adapter->scanning()) << c.name;
    EXPECT_EQ(rig.trainer_in_slot(), nullptr) << c.name;
    EXPECT_FALSE(rig.loop_token_stored()) << c.name;
    // A failed call never writes config.json.
    EXPECT_FALSE(std::filesystem::exists(rig.config_dir / "config.json")) << c.name;
    const auto errors = rig.logs.messages(Level::Error, kTarget);
    // Only the case with two statuses, the failed connection, logs one error at the command
    // target; the earlier failures log none.
    EXPECT_EQ(errors.size(), c.statuses.size() == 2 ? 1U : 0U) << c.name;
    rig.finish();
  }
}

// Sound behaviour: a listing that fails while the scan polls rejects the call as before, and the
// scan it started is stopped: scans are counted, and a leaked one keeps the adapter discovering.
TEST_F(TrainerCommandTest, AListingThatFailsDuringTheScanStillStopsIt) {
  std::optional<CommandResult> result;
  auto call = [&]() -> runtime::Task<void> {
    result = co_await connect_device(ftms_address, "ftms", app, trainer_states(), driven.clock);
  };
  driven.start(call());
  // The trainer was never added to the cache, so after half a second the call is in its scan.
  driven.advance(500ms);
  ASSERT_TRUE(adapter->scanning());
  // From here on every listing fails, including the ones the scan makes while it polls.
  adapter->fail_always(ble::sim::AdapterOp::Peripherals, "Adapter gone");
  driven.advance(1s);
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), "Get peripherals: Adapter gone");
  EXPECT_FALSE(adapter->scanning());
  // Stops equal starts, so the scan the call started is stopped on this error path too.
  EXPECT_EQ(adapter->scan_stops(), adapter->scan_starts());
}

// Sound behaviour: as after a reconnect, a fresh connection reports the trainer "connected" and
// then asks the bridge for "_resync", in that order.
TEST_F(TrainerCommandTest, AFreshConnectionIsReportedThenResynced) {
  adapter->add_known(ftms);
  // The bridge is busy: the status channel is full, so the report waits for room.
  while (bridge.tx.status_tx.try_send(ble::DeviceStatus{ble::Device::Square, ble::DevicePhase::Scanning})) {
  }
  std::optional<CommandResult> result;
  auto call = [&]() -> runtime::Task<void> {
    result = co_await connect_device(ftms_address, "ftms", app, trainer_states(), driven.clock);
  };
  driven.start(call());
  // Drives the clock until the trainer sits in its slot; the call is still waiting on the full
  // status channel.
  ASSERT_TRUE(advance_until([&] { return trainer_in_slot() != nullptr; }));
  driven.settle();
  // No resync and no result yet, because the call is blocked on its status report.
  EXPECT_EQ(bridge.actions(), Strings{}) << "no resync before the report";
  EXPECT_FALSE(result.has_value());

  (void)bridge.statuses("square");
  // Reading the square filler frees room, so the report goes through, and only then are _resync
  // sent and null returned.
  driven.settle();
  EXPECT_EQ(bridge.statuses("trainer"), Strings{"connected"});
  EXPECT_EQ(bridge.actions(), Strings{"_resync"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->value(), nullptr);
}

// Sound behaviour: a fresh connection brings the trainer to the target the dashboard shows before
// any press, whatever it held before (here 150 W from an earlier session). The trainer's name is
// recorded before the connection is reported, so no "connection-update" shows it connected
// without its name, even while a settings save holds up the record.
TEST(TrainerCommandRoads, SoundBehaviourAFreshConnectionTellsTheTrainerTheShownTargetAndItsName) {
  // Each gear mode paired with the FTMS opcode expected as the first target command.
  struct Case {
    const char* gear_mode;
    std::uint8_t first_command;
  };
  for (const Case c : {Case{"erg", ble::kFtmsOpSetTargetPower}, Case{"sim", ble::kFtmsOpSetSimulation}}) {
    SCOPED_TRACE(c.gear_mode);
    testing::DeviceRig rig;
    rig.install_adapter();
    rig.adapter->add_known(rig.ftms);
    {
      // An earlier session leaves the simulated trainer holding 150 W, so the new connection must
      // overwrite a stale target.
      auto earlier = rig.driven.run(ble::connect_trainer_ble(rig.ftms, "ftms", 75.0F, rig.driven.clock));
      ASSERT_TRUE(earlier.has_value());
      ASSERT_TRUE(rig.driven.run(earlier->set_target_power(150)));
      (void)rig.driven.run(earlier->disconnect());
    }
    ASSERT_EQ(rig.ftms->target_power(), std::optional<std::uint16_t>(150));
    // Drops that session's writes so the checks below see only the new connection's.
    rig.ftms->clear_writes();
    // Sets the gear mode and reads the gearbox's current watts, gear and gear count, which give
    // the expected target.
    const auto [watts, gear, gears] = rig.with_state([&](state::AppState& s) {
      s.config.gear_mode = c.gear_mode;
      return std::tuple(s.gearbox.current_watts(), s.gearbox.current_gear(), s.gearbox.total_gears());
    });
    // Ensures the leftover 150 W differs from the target, so a stale value cannot pass.
    ASSERT_NE(watts, 150U);

    // A running bridge road whose windows collect every emitted event; the command uses its
    // channels in place of the rig's.
    auto road = rig.start_bridge();
    // Holding the config_writes lock delays the settings save, so the trainer sits in its slot
    // while the rest of the call waits.
    auto saving = config_writes().try_lock();
    ASSERT_TRUE(saving.has_value());
    // Named: a braced temporary among an awaited call's arguments is destroyed twice by this compiler.
    const TrainerConnectionStates states{rig.state, rig.adapter_slot, road.channels(), rig.trainer,
                                         rig.trainer_cancel};
    std::optional<CommandResult> result;
    auto call = [&]() -> runtime::Task<void> {
      result = co_await connect_device(ble::to_string(rig.ftms->id()), "ftms", *road.windows, states,
                                       rig.driven.clock);
    };
    rig.driven.start(call());
    ASSERT_TRUE(rig.advance_until([&] { return rig.trainer_in_slot() != nullptr; }));
    rig.driven.settle();
    // Releasing the lock lets the save and the rest of the call finish.
    saving->unlock();
    ASSERT_TRUE(rig.advance_until([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    rig.driven.settle();  // the road runs until nothing more is ready: no press, no clock

    // Counts the connection-update events that show connected; each must already carry the
    // trainer's name.
    std::size_t shown_connected = 0;
    for (const auto& [event, payload] : road.windows->events) {
      if (event != "connection-update" || payload["trainer_status"] != "connected") continue;
      ++shown_connected;
      EXPECT_EQ(payload["trainer_name"], "KICKR CORE 5A1F");
    }
    // Two: one emitted by the command and one by the bridge.
    EXPECT_EQ(shown_connected, 2U) << "the command's and the bridge's";

    std::vector<std::vector<std::uint8_t>> commands;
    // Keeps control-point writes other than request-control, leaving only the target commands.
    for (const auto& w : rig.ftms->writes()) {
      if (w.characteristic == ble::kFtmsControlPointUuid && w.value.front() != ble::kFtmsOpRequestControl)
        commands.push_back(w.value);
    }
    ASSERT_FALSE(commands.empty()) << "the trainer is told before any press";
    // The first target command matches the mode: set target power for erg, set simulation for sim.
    EXPECT_EQ(commands.front().front(), c.first_command);
    if (c.first_command == ble::kFtmsOpSetTargetPower) {
      EXPECT_EQ(rig.ftms->target_power(), std::optional<std::uint16_t>(watts));
    } else {
      ASSERT_TRUE(rig.ftms->simulation().has_value());
      // The grade is sent in hundredths, truncated by the cast; a sim_grade of 1.234, for example,
      // gives 123.
      EXPECT_EQ(rig.ftms->simulation()->grade_hundredths,
                static_cast<std::int16_t>(bridge::sim_grade(gear, gears) * 100.0F));
    }

    // Cancels the bridge road before the rig finishes.
    road.stop.cancel();
    rig.finish();
  }
}

TEST_F(TrainerCommandTest, TrainerWithoutALocalNameIsCalledTrainer) {
  auto nameless = std::make_shared<ble::sim::SimFtmsTrainer>(ble::testing::peripheral_id(0x44),
                                                             ble::sim::SimFtmsOptions{}, driven.clock);
  // The simulator's trainers always advertise a name; an unreadable one counts as none.
  nameless->fail_always(PeripheralOp::Properties, "No advertisement data");
  adapter->add_known(nameless);
  // Because the name cannot be read, the fallback name Trainer is shown and saved.
  EXPECT_EQ(connect(ble::to_string(nameless->id()), "ftms").value(), nullptr);
  EXPECT_EQ(app.connection_field("trainer_name").back(), "Trainer");
  EXPECT_EQ(with_state([](state::AppState& s) { return s.config.trainer_name; }), "Trainer");
}

TEST_F(TrainerCommandTest, ADifferentTrainerReplacesTheFirstAndDisconnectsIt) {
  adapter->add_known(ftms);
  adapter->add_known(zwift);
  ASSERT_TRUE(connect(ftms_address, "ftms").has_value());
  // The second connect cancels the first trainer's loop and disconnects that trainer.
  ASSERT_TRUE(connect(zwift_address, "zwift").has_value());
  EXPECT_TRUE(logged(Level::Info, "Cancelled previous trainer reconnect loop"));
  EXPECT_FALSE(ftms->connected());
  EXPECT_TRUE(zwift->connected());
  EXPECT_EQ(trainer_in_slot()->peripheral()->id(), zwift->id());
  // One link loop remains, so there is one adapter watcher.
  EXPECT_EQ(adapter->open_event_streams(), 1U) << "one link loop, one watcher";
  // Each connect reported connected once.
  EXPECT_EQ(bridge.statuses("trainer"), (Strings{"connected", "connected"}));
  // Ten seconds without telemetry make the new trainer's loop report reconnecting and then
  // connected, which shows that the loop watches the new trainer.
  driven.advance(10s);
  EXPECT_EQ(bridge.statuses("trainer"), (Strings{"reconnecting", "connected"})) << "the silent new trainer is watched";
}

TEST_F(TrainerCommandTest, OverlappingConnectsEndWithExactlyOneLoopForTheTrainerInTheSlot) {
  adapter->add_known(ftms);
  // Zwift appears only after 1.5 s, so the two calls finish at different times.
  adapter->add_advertiser(zwift, 1500ms);
  std::vector<CommandResult> results;
  auto call = [&](std::string address, std::string protocol) -> runtime::Task<void> {
    results.push_back(co_await connect_device(address, protocol, app, trainer_states(), driven.clock));
  };
  driven.start(call(zwift_address, "zwift"));
  driven.start(call(ftms_address, "ftms"));
  driven.advance(5s);
  ASSERT_EQ(results.size(), 2U);
  // Both overlapping calls succeed, even though only one trainer can stay in the slot.
  EXPECT_TRUE(results[0].has_value() && results[1].has_value());

  const auto in_slot = trainer_in_slot();
  ASSERT_NE(in_slot, nullptr);
  // Either trainer may end up in the slot; the checks follow whichever one won.
  const bool zwift_won = in_slot->peripheral()->id() == zwift->id();
  EXPECT_NE(ftms->connected(), zwift->connected()) << "the replaced trainer is let go";
  EXPECT_EQ(adapter->open_event_streams(), 1U);
  EXPECT_EQ(with_state([](state::AppState& s) { return s.config.trainer_address; }),
            zwift_won ? zwift_address : ftms_address);
  EXPECT_EQ(app.connection_field("trainer_status").back(), "connected");
}

TEST_F(TrainerCommandTest, DisconnectDeviceStopsTheLoopInEveryPhase) {
  // connected says whether to connect first, lose_link whether to drop the link while reconnects
  // fail, and bridge_after gives the trainer statuses expected after the disconnect.
  struct Case {
    const char* name;
    bool connected;
    bool lose_link;
    Strings bridge_after;
  };
  const Case cases[] = {
      {"nothing connected", false, false, {}},
      {"while telemetry flows", true, false, {}},
      {"while reconnecting", true, true, {"disconnected"}},
  };
  for (const auto& c : cases) {
    testing::DeviceRig rig;
    rig.install_adapter();
    rig.adapter->add_known(rig.ftms);
    if (c.connected) {
      ASSERT_TRUE(
          rig.driven.run(connect_device(ftms_address, "ftms", rig.app, rig.trainer_states(), rig.driven.clock)));
    }
    if (c.lose_link) {
      // Connects fail from now on, so the loop stays in reconnecting after the drop.
      rig.ftms->fail_always(PeripheralOp::Connect, "Out of range");
      rig.ftms->drop_link();
      rig.driven.advance(3s);
    }
    (void)rig.bridge.statuses("trainer");
    EXPECT_EQ(rig.driven.run(disconnect_device(rig.app, rig.state, rig.trainer, rig.trainer_cancel)).value(), nullptr);
    // Three more seconds let a cancelled loop send anything late; only the reconnecting case
    // reports disconnected.
    rig.driven.advance(3s);
    EXPECT_EQ(rig.bridge.statuses("trainer"), c.bridge_after) << c.name;
    EXPECT_EQ(rig.trainer_in_slot(), nullptr) << c.name;
    EXPECT_FALSE(rig.loop_token_stored()) << c.name;
    EXPECT_FALSE(rig.ftms->connected()) << c.name;
    EXPECT_EQ(rig.adapter->open_event_streams(), 0U) << c.name;
    EXPECT_EQ(rig.app.connection_field("trainer_status").back(), "disconnected") << c.name;
    EXPECT_EQ(rig.app.connection_field("trainer_connected").back(), "false") << c.name;
    // The name field keeps the last name after a disconnect; a trainer that never connected still
    // shows null.
    EXPECT_EQ(rig.app.connection_field("trainer_name").back(), c.connected ? "KICKR CORE 5A1F" : "null") << c.name;
    const auto infos = rig.logs.messages(Level::Info, kTarget);
    // The cancel message is logged only when a loop was running.
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "Cancelled trainer reconnect loop"), c.connected ? 1 : 0)
        << c.name;
    // The status command returns the same record as the last connection-update event.
    EXPECT_EQ(rig.driven.run(get_connection_status(rig.state))->dump(), rig.app.events.back().second.dump()) << c.name;
    rig.finish();
  }
}

// Sound behaviour: a disconnect that lands after the link loop stored its reconnected trainer but before its
// "connected" reached the bridge: the last word belongs to the disconnect.
TEST_F(TrainerCommandTest, ADisconnectBetweenTheReconnectAndItsReportHasTheLastWord) {
  adapter->add_known(ftms);
  ASSERT_TRUE(connect(ftms_address, "ftms"));
  EXPECT_EQ(bridge.statuses("trainer"), Strings{"connected"});
  // The loop sees the drop and reports reconnecting.
  ftms->drop_link();
  driven.settle();
  EXPECT_EQ(bridge.statuses("trainer"), Strings{"reconnecting"});
  // The bridge is busy: the status channel is full, so the loop's report waits for room.
  while (bridge.tx.status_tx.try_send(ble::DeviceStatus{ble::Device::Square, ble::DevicePhase::Scanning})) {
  }
  // Two seconds let the loop reconnect and store the trainer, while its connected report sits
  // behind the full channel.
  driven.advance(2s);
  ASSERT_TRUE(logged(Level::Info, "Trainer reconnected successfully"));
  // The disconnect lands in that window, between the stored trainer and its report.
  EXPECT_EQ(driven.run(disconnect_device(app, state, trainer, trainer_cancel)).value(), nullptr);
  // The bridge reads what waited, and what follows.
  Strings reports;
  // Each round reads the busy filler to free room, collects the trainer reports and advances time
  // so waiting sends complete.
  for (int round = 0; round < 3; ++round) {
    (void)bridge.statuses("busy");
    for (auto& r : bridge.statuses("trainer")) reports.push_back(std::move(r));
    driven.advance(100ms);
  }
  ASSERT_FALSE(reports.empty());
  // Whichever order the stuck connected and the disconnect take, disconnected comes last.
  EXPECT_EQ(reports.back(), "disconnected");
  EXPECT_EQ(trainer_in_slot(), nullptr);
  EXPECT_FALSE(ftms->connected());
}

// Sound behaviour: connecting to the trainer that is connected and streaming leaves its link
// alone: no stale-link clean-up, no new connection, the same loop and trainer.
TEST_F(TrainerCommandTest, ConnectingToTheConnectedTrainerLeavesItsLiveLinkAlone) {
  adapter->add_known(ftms);
  ASSERT_TRUE(connect(ftms_address, "ftms"));
  const auto first = trainer_in_slot();
  (void)bridge.statuses("trainer");
  (void)bridge.samples();
  // Call counters taken before the second connect to the same trainer.
  const auto disconnects = ftms->calls(PeripheralOp::Disconnect);
  const auto connects = ftms->calls(PeripheralOp::Connect);

  ASSERT_TRUE(connect(ftms_address, "ftms"));
  // No disconnect and no connect calls: the live link is kept as it was.
  EXPECT_EQ(ftms->calls(PeripheralOp::Disconnect), disconnects);
  EXPECT_EQ(ftms->calls(PeripheralOp::Connect), connects);
  EXPECT_TRUE(ftms->connected());
  EXPECT_EQ(trainer_in_slot(), first);
  EXPECT_TRUE(logged(Level::Info, "Trainer already connected, keeping its link"));
  EXPECT_EQ(app.connection_field("trainer_status").back(), "connected");
  ftms->emit_indoor_bike_data();
  driven.settle();
  EXPECT_EQ(bridge.samples().size(), 1U) << "the running loop still streams";
  // No status reports, because the running loop never saw its link change.
  EXPECT_EQ(bridge.statuses("trainer"), Strings{});
}

TEST_F(TrainerCommandTest, RefusedEmissionsAreLoggedAndTheCallGoesOn) {
  adapter->add_known(ftms);
  // Makes every emit fail with the window gone error.
  app.refuse = true;
  EXPECT_EQ(connect(ftms_address, "ftms").value(), nullptr);
  // Two warnings, one for each connection-update the call tried to emit, yet the call still
  // returns null.
  EXPECT_EQ(logs.messages(Level::Warn, kTarget), (Strings{"Failed to emit connection-update: window gone",
                                                          "Failed to emit connection-update: window gone"}));
}

}  // namespace
}  // namespace tandrel::commands
