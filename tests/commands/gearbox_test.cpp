// The gearbox commands on a driven clock: results, events, logs, press streaks, ramps, and the
// trainer following a change.
#include <gtest/gtest.h>

#include "commands/gearbox.hpp"
#include "commands/support/device_rig.hpp"

namespace tandrel::commands {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using log::Level;
using testing::Strings;

constexpr auto kGearboxTarget = "tandrel_app_lib::bridge::gearbox";

struct GearboxCommandTest : ::testing::Test, testing::DeviceRig {
  GearboxAccess access() {
    return GearboxAccess{.state = state, .app = app, .channels = bridge.tx, .clock = driven.clock};
  }

  Json run(runtime::Task<CommandResult> task) {
    auto result = driven.run(std::move(task));
    EXPECT_TRUE(result.has_value());
    return result.value_or(Json());
  }
  Json current() { return run(get_gearbox_state(state)); }
  std::vector<Json> gearbox_events() {
    std::vector<Json> out;
    for (const auto& [name, payload] : app.events) {
      if (name == "gearbox-update") out.push_back(payload);
    }
    return out;
  }
  void set_mode(std::string mode) {
    with_state([&](state::AppState& s) {
      s.config.app_mode = mode;
      return 0;
    });
  }
};

// Each case starts a second after the previous one, clears events, reads the state, then runs the
// command. It expects exactly one gearbox event whose payload equals both the returned state and a
// fresh read.
TEST_F(GearboxCommandTest, EachChangingCommandEmitsTheStateItReturnsAndReadingEmitsNothing) {
  struct Case {
    const char* name;
    std::function<runtime::Task<CommandResult>()> call;
    // Expected change of current_gear from the state read just before; fine steps and ramps change
    // watts but keep the gear.
    int gear_moved;  // gears from the state before
  };
  const Case cases[] = {
      {"gear_up", [&] { return shift_gear(1, access()); }, 1},
      {"gear_down", [&] { return shift_gear(-1, access()); }, -1},
      {"fine_adjust", [&] { return fine_adjust(1, access()); }, 0},
      {"start_ramp", [&] { return start_ramp(1, access()); }, 0},
      {"stop_ramp", [&] { return stop_ramp(access()); }, 0},
  };
  for (const auto& c : cases) {
    driven.advance(1s);  // outside the press window: one gear per press
    app.events.clear();
    // Taken after the events are cleared; reading emits nothing, so the single event checked below
    // can only come from the command.
    const Json before = current();
    const Json result = run(c.call());
    // ASSERT, so a case with the wrong number of events stops before its gear is compared.
    ASSERT_EQ(gearbox_events(), std::vector<Json>{result}) << c.name;
    EXPECT_EQ(result["current_gear"].get<int>(), before["current_gear"].get<int>() + c.gear_moved) << c.name;
    // The returned state must match a fresh read, so the command's result and the stored state
    // cannot drift apart.
    EXPECT_EQ(result.dump(), current().dump()) << c.name;
  }
  app.events.clear();
  // Two reads in a row give identical text and, as checked next, add no events.
  EXPECT_EQ(current().dump(), current().dump());
  EXPECT_TRUE(app.events.empty());
}

TEST_F(GearboxCommandTest, ShiftsStopAtTheEndsAndStillEmit) {
  // A single down shift from the default state is expected to reach gear 0, the bottom end.
  const Json bottom = run(shift_gear(-1, access()));
  EXPECT_EQ(bottom["current_gear"], 0);
  driven.advance(1s);
  // At gear 0 a further down shift returns the same state, yet two events are counted below: a
  // shift held at the end still emits.
  EXPECT_EQ(run(shift_gear(-1, access())).dump(), bottom.dump());
  EXPECT_EQ(gearbox_events().size(), 2u);

  // Thirty presses a second apart move one gear each and are expected to cover the whole range, so
  // the walk ends held at total_gears - 1.
  for (int i = 0; i < 30; ++i) {
    driven.advance(1s);
    run(shift_gear(1, access()));
  }
  const Json top = current();
  EXPECT_EQ(top["current_gear"].get<int>(), top["total_gears"].get<int>() - 1);
  driven.advance(1s);
  EXPECT_EQ(run(shift_gear(1, access())).dump(), top.dump());

  // Fine steps at the power limit keep the limit.
  for (int i = 0; i < 200; ++i) {
    driven.advance(1s);
    run(fine_adjust(1, access()));
  }
  // Watts are held at the default AppConfig's max_watts however many fine steps are pressed.
  EXPECT_EQ(current()["current_watts"], config::AppConfig{}.max_watts);
}

TEST_F(GearboxCommandTest, QuickPressesJumpFurtherAndContinueEachOthersStreak) {
  const int start = current()["current_gear"].get<int>();
  run(shift_gear(1, access()));
  driven.advance(100ms);
  // The second press arrives 100 ms after the first, inside the press window, so it moves two
  // gears: 1 + 2 gives start + 3.
  EXPECT_EQ(run(shift_gear(1, access()))["current_gear"].get<int>(), start + 3);
  driven.advance(100ms);
  // A fine press within the window continues the same streak: step 5 x 3.
  const int watts = current()["current_watts"].get<int>();
  EXPECT_EQ(run(fine_adjust(-1, access()))["current_watts"].get<int>(), watts - 15);
}

TEST_F(GearboxCommandTest, RampStartsWithTheSameStateAndStopSnapsToTheNearestGear) {
  const Json before = current();
  const Json ramping = run(start_ramp(-1, access()));
  EXPECT_EQ(ramping["is_ramping"], true);
  EXPECT_EQ(ramping["current_watts"], before["current_watts"]);
  EXPECT_EQ(ramping["current_gear"], before["current_gear"]);
  // Starting a ramp writes one Debug line naming its direction and leaves watts and gear as they
  // were.
  EXPECT_EQ(logs.messages(Level::Debug, kGearboxTarget), Strings{"Ramp start (dir=-1)"});

  const Json stopped = run(stop_ramp(access()));
  EXPECT_EQ(stopped["is_ramping"], false);
  EXPECT_EQ(stopped["current_gear"], before["current_gear"]);

  logs.clear();
  app.events.clear();
  // A second stop returns the same state and writes no Debug line, but it still emits one event.
  EXPECT_EQ(run(stop_ramp(access())).dump(), stopped.dump());
  EXPECT_TRUE(logs.messages(Level::Debug, kGearboxTarget).empty());
  EXPECT_EQ(gearbox_events().size(), 1u);
}

TEST_F(GearboxCommandTest, SoundBehaviourTrainerFollowsAChangedTargetOutsideTheBridgeMode) {
  run(shift_gear(1, access()));
  // bridge.actions() returns the sends made since the last call and empties the record: after the
  // fine step below it again holds a single "_resync".
  EXPECT_EQ(bridge.actions(), Strings{"_resync"});
  driven.advance(1s);
  run(fine_adjust(1, access()));
  EXPECT_EQ(bridge.actions(), Strings{"_resync"});
  // Nothing changed: nothing to send.
  run(start_ramp(1, access()));
  run(get_gearbox_state(state));
  EXPECT_TRUE(bridge.actions().empty());
  for (int i = 0; i < 30; ++i) {
    driven.advance(1s);
    run(shift_gear(1, access()));
  }
  (void)bridge.actions();
  driven.advance(1s);
  run(shift_gear(1, access()));
  // At the top gear a further up press changes no target, so nothing is sent to the trainer.
  EXPECT_TRUE(bridge.actions().empty()) << "already at the top gear";

  // In the bridge mode the gearbox still moves and the windows are told, but the trainer belongs
  // to the cycling app.
  set_mode("bridge");
  // Cleared so that only the down shift's event is compared below.
  app.events.clear();
  driven.advance(1s);
  const Json moved = run(shift_gear(-1, access()));
  EXPECT_EQ(gearbox_events(), std::vector<Json>{moved});
  EXPECT_TRUE(bridge.actions().empty());
}

}  // namespace
}  // namespace tandrel::commands
