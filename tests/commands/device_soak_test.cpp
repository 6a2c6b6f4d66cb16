/*
 * Soak-tests the Square controller and an FTMS trainer together. Both connect once through the
 * shared rig, then lose their links sixty times in varied ways while the driven clock moves twelve
 * seconds per round. Counts of adapter event streams, peripheral streams and subscriptions are
 * taken after the first connect and must match at the end, so each reconnect has to release what
 * the previous one opened. A final press and one telemetry sample then check that exactly one
 * controller task and one link loop still deliver to the bridge.
 */
#include <gtest/gtest.h>

#include "commands/device_square.hpp"
#include "commands/device_trainer.hpp"
#include "commands/support/device_rig.hpp"

namespace tandrel::commands {
namespace {

using namespace std::chrono_literals;
using testing::Strings;

// Fixture that mixes gtest with the rig; TearDown calls finish so the rig's shutdown runs after
// each test, even when an ASSERT returns early from the body.
struct DeviceSoakTest : ::testing::Test, testing::DeviceRig {
  void TearDown() override { finish(); }
};

TEST_F(DeviceSoakTest, DevicesThatDropAndReturnManyTimesLeaveOneTaskOfEachKindAndNothingBehind) {
  install_adapter();
  adapter->add_known(square);
  adapter->add_known(ftms);
  with_state([](state::AppState& s) {
    // Profile Test maps button mask 00000004 to fine_up, which the press(4) at the end of the test
    // relies on.
    s.config.profiles["Test"] = {{"00000004", "fine_up"}};
    s.config.active_profile = "Test";
    return 0;
  });
  ASSERT_TRUE(driven.run(connect_square(app, state, adapter_slot, bridge.tx, square_cancel, driven.clock)));
  ASSERT_TRUE(driven.run(connect_device(ble::to_string(ftms->id()), "ftms", app, trainer_states(), driven.clock)));
  driven.settle();
  // Baselines are taken only after settle, once both connections are up; the final checks compare
  // against them rather than against fixed numbers.
  const auto watchers = adapter->open_event_streams();
  const auto square_streams = square->open_streams();
  const auto trainer_streams = ftms->open_streams();
  const auto square_subscriptions = square->subscriptions();
  const auto trainer_subscriptions = ftms->subscriptions();
  ASSERT_EQ(watchers, 2U);
  std::string square_status;
  std::string trainer_status;
  // Keeps the previous status when a round reported nothing, so each variable ends as the last
  // status seen across all rounds.
  const auto last_or = [](const Strings& reported, const std::string& before) {
    return reported.empty() ? before : reported.back();
  };

  for (int round = 0; round < 60; ++round) {
    // Vary how the links go down: with or without the adapter's event, streams ended or left silent.
    const ble::sim::LinkDrop how{.adapter_event = round % 2 == 0, .end_streams = round % 3 != 0};
    square->drop_link(how);
    ftms->drop_link(how);
    if (round % 5 == 0) {
      square->press(1);  // a press into the void while the controller is gone
    }
    // Twelve seconds of driven time per round, 720 in all, lets timers inside the tasks fire
    // before telemetry is emitted.
    driven.advance(12s);
    ftms->emit_indoor_bike_data();
    driven.settle();
    // The bridge's part: keep the channels flowing.
    square_status = last_or(bridge.statuses("square"), square_status);
    trainer_status = last_or(bridge.statuses("trainer"), trainer_status);
    (void)bridge.actions();
    (void)bridge.samples();
  }

  EXPECT_EQ(square_status, "connected");
  EXPECT_EQ(trainer_status, "connected");
  EXPECT_EQ(adapter->open_event_streams(), watchers) << "one watcher per controller cycle and per link loop";
  EXPECT_EQ(square->open_streams(), square_streams);
  EXPECT_EQ(ftms->open_streams(), trainer_streams);
  EXPECT_EQ(square->subscriptions(), square_subscriptions);
  EXPECT_EQ(ftms->subscriptions(), trainer_subscriptions);
  EXPECT_FALSE(adapter->scanning());

  (void)bridge.actions();
  (void)bridge.samples();
  // Mask 4 hits the profile's 00000004 entry; anything other than a single fine_up means a stale
  // controller task survived, or no task is running.
  square->press(4);
  ftms->emit_indoor_bike_data();
  driven.settle();
  EXPECT_EQ(bridge.actions(), Strings{"fine_up"}) << "exactly one controller task sends";
  EXPECT_EQ(bridge.samples().size(), 1U) << "exactly one link loop feeds the bridge";
}

}  // namespace
}  // namespace tandrel::commands
