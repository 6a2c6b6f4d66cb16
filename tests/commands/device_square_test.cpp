/*
 * Tests the Square controller commands connect_square and disconnect_square against the rig's
 * simulated adapter. Each test connects through the fixture helper, then settles the driven
 * executor so the background task reaches the bridge. It then checks the bridge statuses, the
 * app's connection fields, log lines and the actions produced by presses. Profile Test maps mask
 * 00000001 to fine_up, and the press helper emits a press and a release with a settle after each,
 * so one call yields the mapped action followed by release.
 */
#include <gtest/gtest.h>

#include "commands/device_square.hpp"
#include "commands/support/device_rig.hpp"

namespace tandrel::commands {
namespace {

using namespace std::chrono_literals;
using log::Level;
using testing::Strings;

// Log target of the command layer, used to filter logs.messages.
constexpr auto kTarget = "tandrel_app_lib::commands::device";

struct SquareCommandTest : ::testing::Test, testing::DeviceRig {
  SquareCommandTest() {
    install_adapter();
    adapter->add_known(square);
    with_state([](state::AppState& s) {
      s.config.profiles["Test"] = {{"00000001", "fine_up"}};
      s.config.active_profile = "Test";
      return 0;
    });
  }
  void TearDown() override { finish(); }

  // Runs only the command to completion; the controller task it starts advances on later settle or
  // advance calls, which is why bridge statuses appear only after the next settle.
  CommandResult connect() {
    return driven.run(connect_square(app, state, adapter_slot, bridge.tx, square_cancel, driven.clock));
  }
  // bridge.actions drains what it returns, so the result also includes any actions still unread
  // from before this press.
  Strings press(std::uint32_t mask) {
    square->press(mask);
    driven.settle();
    square->release();
    driven.settle();
    return bridge.actions();
  }
};

TEST_F(SquareCommandTest, ConnectReportsScanningThenTheTaskConnectsWithTheActiveProfile) {
  EXPECT_EQ(connect().value(), nullptr);
  // The app field already shows scanning when the command returns, before the task has run.
  EXPECT_EQ(app.connection_field("square_status"), Strings{"scanning"});
  EXPECT_EQ(logs.messages(Level::Info, kTarget), Strings{"Starting Elite Square connection..."});
  driven.settle();
  EXPECT_EQ(bridge.statuses("square"), (Strings{"connecting", "connected"}));
  EXPECT_EQ(press(1), (Strings{"fine_up", "release"}));

  // A later change of the profile reaches the controller only through the next connect.
  with_state([](state::AppState& s) {
    s.config.profiles["Test"]["00000001"] = "gear_down";
    return 0;
  });
  // Still fine_up, because the running task keeps the mapping it read when it connected.
  EXPECT_EQ(press(1), (Strings{"fine_up", "release"}));
  EXPECT_EQ(connect().value(), nullptr);
  driven.settle();
  // The second connect replaced the task, and the new task read gear_down.
  EXPECT_EQ(press(1), (Strings{"gear_down", "release"}));
}

TEST_F(SquareCommandTest, ASecondConnectReplacesTheTaskWhoseLastReportComesFirst) {
  ASSERT_TRUE(connect().has_value());
  driven.settle();
  ASSERT_TRUE(connect().has_value());
  driven.settle();
  EXPECT_EQ(logs.messages(Level::Info, kTarget),
            (Strings{"Starting Elite Square connection...", "Starting Elite Square connection...",
                     "Cancelled previous Square reconnect loop"}));
  // The cancelled task's disconnected arrives before the new task's connecting, so the bridge
  // never sees an old report after a new one.
  EXPECT_EQ(bridge.statuses("square"), (Strings{"connecting", "connected", "disconnected", "connecting", "connected"}));
  // One event stream and one peripheral stream show that the replaced task released its own.
  EXPECT_EQ(adapter->open_event_streams(), 1U);
  EXPECT_EQ(square->open_streams(), 1U);
  EXPECT_EQ(press(1), (Strings{"fine_up", "release"})) << "exactly one task turns presses into actions";
}

TEST_F(SquareCommandTest, OverlappingConnectsLeaveExactlyOneTaskTheSlotCanReach) {
  // Wraps the command in a coroutine so two calls can be started without waiting for either to
  // finish.
  auto call = [&]() -> runtime::Task<void> {
    (void)co_await connect_square(app, state, adapter_slot, bridge.tx, square_cancel, driven.clock);
  };
  driven.start(call());
  driven.start(call());
  // Both calls, and the tasks they start, interleave on the driven executor during this advance.
  driven.advance(1s);
  EXPECT_EQ(bridge.statuses("square").back(), "connected");
  EXPECT_EQ(adapter->open_event_streams(), 1U);
  EXPECT_EQ(press(1), (Strings{"fine_up", "release"}));
  EXPECT_EQ(driven.run(disconnect_square(app, state, square_cancel)).value(), nullptr);
  driven.settle();
  // Zero streams show that the token in square_cancel belonged to the surviving task.
  EXPECT_EQ(adapter->open_event_streams(), 0U) << "the disconnect reached the only task";
  EXPECT_FALSE(square->connected());
}

TEST_F(SquareCommandTest, DisconnectCancelsTheTaskAndReportsDisconnected) {
  ASSERT_TRUE(connect().has_value());
  driven.settle();
  (void)bridge.statuses("square");
  // Earlier statuses were drained above, so only the disconnect's own report is compared.
  EXPECT_EQ(driven.run(disconnect_square(app, state, square_cancel)).value(), nullptr);
  driven.settle();
  EXPECT_EQ(app.connection_field("square_status").back(), "disconnected");
  EXPECT_EQ(app.connection_field("square_connected").back(), "false");
  EXPECT_EQ(bridge.statuses("square"), Strings{"disconnected"});
  EXPECT_FALSE(square->connected());
  EXPECT_EQ(logs.messages(Level::Info, kTarget).back(), "Cancelled Square reconnect loop");

  // Again, with nothing running.
  EXPECT_EQ(driven.run(disconnect_square(app, state, square_cancel)).value(), nullptr);
  // With no loop to cancel, the command logs the plain disconnect message instead of the cancel
  // message.
  EXPECT_EQ(logs.messages(Level::Info, kTarget).back(), "Disconnecting Elite Square");
  EXPECT_EQ(app.connection_field("square_status").back(), "disconnected");
}

TEST_F(SquareCommandTest, WithoutAnAdapterTheCallFailsAfterCancellingTheRunningTask) {
  ASSERT_TRUE(connect().has_value());
  driven.settle();
  // Later adapter lookups now fail, but the rig's slot still holds the old adapter, hence the
  // fresh slot below.
  install_no_adapter();
  // A fresh adapter slot: the platform is asked again and has none.
  adapter_slot = runtime::make_slot<std::shared_ptr<ble::Adapter>>();
  // The running task is cancelled before the lookup fails, which is why the bridge sees
  // disconnected and the stream count drops to zero.
  EXPECT_EQ(connect().error(), "Adapter error: No Bluetooth adapter found");
  driven.settle();
  // The app field is left at scanning, the value the failing call set at its start.
  EXPECT_EQ(app.connection_field("square_status").back(), "scanning");
  EXPECT_EQ(bridge.statuses("square").back(), "disconnected");
  EXPECT_EQ(adapter->open_event_streams(), 0U);
}

TEST_F(SquareCommandTest, AnActiveProfileThatDoesNotExistMapsNothing) {
  with_state([](state::AppState& s) {
    s.config.active_profile = "Gone";
    return 0;
  });
  ASSERT_TRUE(connect().has_value());
  driven.settle();
  // Only the release reaches the bridge: the missing profile maps nothing, and the BLE layer logs
  // the press as a warning.
  EXPECT_EQ(press(1), Strings{"release"});
  EXPECT_EQ(logs.messages(Level::Warn, "tandrel_app_lib::ble::elite_square"),
            Strings{"Square button 00000001 has no mapping"});
}

}  // namespace
}  // namespace tandrel::commands
