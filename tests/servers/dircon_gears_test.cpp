#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bridge/support/bridge_harness.hpp"
#include "servers/dircon/dircon_control_point.hpp"
#include "servers/dircon/dircon_gears.hpp"
#include "servers/dircon_rig.hpp"

namespace tandrel::servers {
namespace {

using namespace std::chrono_literals;
using test::bytes;

const std::vector<std::uint8_t> kChainrings{34, 50};
const std::vector<std::uint8_t> kCassette{28, 25, 23, 21, 19, 17, 15, 14, 13, 12, 11};

struct Gears : ::testing::Test {
  tandrel::test::LogCapture& log = tandrel::test::LogCapture::installed();
  ble::testing::Driven driven;
  std::shared_ptr<tandrel::test::RecordingApp> app = std::make_shared<tandrel::test::RecordingApp>();
  GearCell gears = make_gear_state(kChainrings, kCassette, app);
  ble::TrainerSlot trainer = runtime::make_slot<std::shared_ptr<ble::Trainer>>();
  SharedClientState client = std::make_shared<DirconClientState>();
  std::shared_ptr<PeerLog> peer_lines = PeerLog::create(driven.context.get_executor(), driven.clock);

  void shift(state::DirconCommand command) { driven.run(apply_dircon_shift(gears, trainer, std::move(command))); }
  std::uint8_t control(const std::string& value) {
    return driven.run(handle_control_point(bytes(value), client, gears, trainer, peer_lines));
  }
  DirconGearState snapshot() {
    return driven.run([](GearCell g) -> runtime::Task<DirconGearState> {
      auto held = co_await g->lock();
      co_return *held;
    }(gears));
  }
  std::vector<std::string> lines(log::Level level) {
    std::vector<std::string> out;
    for (auto& r : log.take()) {
      if (r.level == level) out.push_back(r.message);
    }
    return out;
  }
};

TEST_F(Gears, WorkedValuesOfTheDefaultDrivetrain) {
  struct Row {
    std::size_t front, rear;
    std::uint32_t zwift;
    std::uint16_t mm;
  };
  for (const Row& row : {Row{0, 5, 20000, 2096}, Row{0, 6, 22666, 2375}, Row{1, 5, 29411, 3082},
                         Row{1, 10, 45454, 4763}, Row{0, 0, 12142, 1272}}) {
    DirconGearState g = snapshot();
    g.front_gear = row.front;
    g.rear_gear = row.rear;
    EXPECT_EQ(gear_ratio_value(g, nullptr), row.zwift) << row.front << "," << row.rear;
    EXPECT_EQ(wheel_circumference_value(g, nullptr), row.mm) << row.front << "," << row.rear;
  }
}

TEST_F(Gears, ShiftsReachAZwiftTrainerAsRatiosAndTheWindowsAsEvents) {
  auto sim = ble::testing::zwift_trainer(driven.clock);
  test::connect_trainer(driven, trainer, sim, "zwift");
  log.take();
  shift(state::ShiftRear{+1});
  EXPECT_EQ(sim->gear_ratio(), 22666U);
  EXPECT_EQ(lines(log::Level::Info), std::vector<std::string>{"Dircon: virtual gear → 34×15 (ratio 2.27)"});
  shift(state::ShiftFront{+1});
  shift(state::ShiftFront{+1});  // already on the last chainring: written again all the same
  EXPECT_EQ(sim->gear_ratio(), 33333U);
  const auto events = app->take();
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[2].name, "virtual-gear-update");
  EXPECT_EQ(events[2].payload.dump(), R"({"front":1,"rear":6,"chainring":50,"cog":15,"ratio":3.3333333333333335})");
}

TEST_F(Gears, AnFtmsTrainerGetsTheCircumferenceThenTheAppsSimulation) {
  auto sim = ble::testing::ftms_trainer(driven.clock);
  test::connect_trainer(driven, trainer, sim, "ftms");
  shift(state::ShiftRear{+1});
  EXPECT_EQ(sim->wheel_circumference_wire(), 23750U);
  EXPECT_FALSE(sim->simulation());  // no simulation from the app yet
  EXPECT_EQ(control("110000F4012833"), kCpSuccess);
  shift(state::ShiftRear{-1});
  EXPECT_EQ(sim->wheel_circumference_wire(), 20960U);
  EXPECT_EQ(sim->simulation(), (ble::sim::SimFtmsSimulation{0, 500, 40, 51}));
}

TEST_F(Gears, WithoutATrainerTheIndexStillMoves) {
  shift(state::ShiftRear{-1});
  shift(state::ShiftRear{-100});
  EXPECT_EQ(snapshot().rear_gear, 0U);
  EXPECT_EQ(lines(log::Level::Info).back(), "Dircon: virtual gear → 34×28 (ratio 1.21)");
}

TEST_F(Gears, SoundBehaviourEmptyDrivetrainStaysAtIndexZeroWithFallbacks) {
  gears = make_gear_state({}, {}, nullptr);
  shift(state::ShiftRear{+1});
  shift(state::ShiftFront{-1});
  const auto g = snapshot();
  EXPECT_EQ(g.front_gear, 0U);
  EXPECT_EQ(g.rear_gear, 0U);
  EXPECT_EQ(gear_ratio_value(g, nullptr), 29411U);  // 50 / 17
  EXPECT_EQ(wheel_circumference_value(g, nullptr), 2096U);
  const auto warns = lines(log::Level::Warn);
  EXPECT_NE(std::find(warns.begin(), warns.end(), "Dircon: chainrings empty, using fallback 50T for neutral ratio"),
            warns.end());
}

TEST_F(Gears, SoundBehaviourCircumferenceBeyondTheWireFieldIsHeldAtItsLargest) {
  gears = make_gear_state({30, 46}, {36, 30, 24, 20, 10}, nullptr);  // neutral 30×24
  auto sim = ble::testing::ftms_trainer(driven.clock);
  test::connect_trainer(driven, trainer, sim, "ftms");
  shift(state::ShiftFront{+1});
  shift(state::ShiftRear{+2});  // 46×10: 7713 mm
  EXPECT_NEAR(dircon_wheel_circumference(snapshot(), nullptr), 7713.3, 0.1);
  EXPECT_EQ(sim->wheel_circumference_wire(), 65530U);
}

// Sound behaviour: after a virtual shift the app's last grade is re-sent held to ±100 %, as the
// control point passes it on; unclamped, the FTMS field would carry up to ±327 %.
TEST_F(Gears, SoundBehaviourTheGradeResentAfterAShiftIsHeldToAHundredPercent) {
  auto sim = ble::testing::ftms_trainer(driven.clock);
  test::connect_trainer(driven, trainer, sim, "ftms");
  struct Case {
    const char* app_grade;   // as the app wrote it, little-endian hundredths of a percent
    const char* sent_grade;  // as the shift re-sends it
  };
  for (const Case c : {Case{"3075", "1027"}, Case{"D08A", "F0D8"}, Case{"F401", "F401"}}) {  // 300, -300, 5 %
    SCOPED_TRACE(c.app_grade);
    EXPECT_EQ(control(std::string("110000") + c.app_grade + "2833"), kCpSuccess);
    sim->clear_writes();
    shift(state::ShiftRear{+1});
    const auto writes = sim->writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().value, bytes(std::string("110000") + c.sent_grade + "2833"));
  }
}

TEST_F(Gears, ControlPointValuesReachTheTrainerExactly) {
  auto sim = ble::testing::ftms_trainer(driven.clock);
  test::connect_trainer(driven, trainer, sim, "ftms");
  log.take();
  EXPECT_EQ(control("05C800"), kCpSuccess);
  EXPECT_EQ(sim->target_power(), 200U);
  EXPECT_EQ(lines(log::Level::Info), std::vector<std::string>{"Dircon: set target power 200W"});
  EXPECT_EQ(control("0538FF"), kCpSuccess);
  EXPECT_EQ(sim->target_power(), 0U);
  EXPECT_EQ(lines(log::Level::Info), std::vector<std::string>{"Dircon: set target power -200W"});
  EXPECT_EQ(control("1100003075"
                    "2833"),
            kCpSuccess);  // grade 300 %
  EXPECT_EQ(sim->simulation(), (ble::sim::SimFtmsSimulation{0, 10000, 40, 51}));
  EXPECT_EQ(snapshot().sim_params->grade, 300.0F);
}

TEST_F(Gears, SoundBehaviourTargetPowerIsHeldToTheAnnouncedRange) {
  auto sim = ble::testing::ftms_trainer(driven.clock);
  test::connect_trainer(driven, trainer, sim, "ftms");
  EXPECT_EQ(control("05D007"), kCpSuccess);  // 2000 W
  EXPECT_EQ(sim->target_power(), 1000U);
}

TEST_F(Gears, SoundBehaviourAFailedTrainerCallAnswersOperationFailed) {
  auto sim = ble::testing::ftms_trainer(driven.clock);
  test::connect_trainer(driven, trainer, sim, "ftms");
  sim->fail_always(ble::sim::PeripheralOp::Write, "GATT error");
  log.take();
  EXPECT_EQ(control("05C800"), kCpOperationFailed);
  EXPECT_EQ(control("110000F4012833"), kCpOperationFailed);
  const auto warns = lines(log::Level::Warn);
  EXPECT_NE(std::find_if(warns.begin(), warns.end(),
                         [](const std::string& w) { return w.starts_with("Dircon: set_target_power failed: "); }),
            warns.end());
}

TEST_F(Gears, ResetBringsBackTheNeutralGear) {
  auto zwift = ble::testing::zwift_trainer(driven.clock);
  test::connect_trainer(driven, trainer, zwift, "zwift");
  shift(state::ShiftRear{+3});
  shift(state::ShiftFront{+1});
  control("110000F4012833");
  EXPECT_EQ(control("01"), kCpSuccess);
  const auto g = snapshot();
  EXPECT_EQ(g.front_gear, 0U);
  EXPECT_EQ(g.rear_gear, 5U);
  EXPECT_FALSE(g.sim_params);
  EXPECT_EQ(zwift->gear_ratio(), 20000U);

  auto ftms = ble::testing::ftms_trainer(driven.clock);
  test::connect_trainer(driven, trainer, ftms, "ftms");
  shift(state::ShiftRear{+1});
  EXPECT_EQ(control("01"), kCpSuccess);
  EXPECT_EQ(ftms->wheel_circumference_wire(), 20960U);
}

// Sound behaviour: the fallback warnings a cycling app's Reset causes go through the server's
// peer log, 5 of a kind per 10 s, so a Reset flood on an empty drivetrain cannot fill the disk.
TEST_F(Gears, SoundBehaviourAResetFloodOnAnEmptyDrivetrainLogsFiveWarningsOfAKindPerTenSeconds) {
  gears = make_gear_state({}, {}, app);
  auto sim = ble::testing::ftms_trainer(driven.clock);
  test::connect_trainer(driven, trainer, sim, "ftms");
  log.take();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(control("01"), kCpSuccess);
  EXPECT_EQ(lines(log::Level::Warn).size(), 4U * 5U);
  driven.advance(10s);
  const auto summaries = lines(log::Level::Warn);
  for (const char* kind : {"Dircon: front_gear index {} out of bounds (len {}), using fallback 50T",
                           "Dircon: rear_gear index {} out of bounds (len {}), using fallback 17T",
                           "Dircon: chainrings empty, using fallback 50T for neutral ratio",
                           "Dircon: neutral_rear index {} out of bounds (len {}), using fallback 17T"}) {
    const auto summary = fmt::format(R"(Not logged: 45 more lines like "{}" within 10 s)", kind);
    EXPECT_NE(std::find(summaries.begin(), summaries.end(), summary), summaries.end()) << kind;
  }
}

// Sound behaviour: the windows hear of a Reset only when it moved the virtual gear.
TEST_F(Gears, SoundBehaviourAResetTellsTheWindowsOnlyWhenTheGearMoved) {
  EXPECT_EQ(control("01"), kCpSuccess);  // already neutral
  EXPECT_TRUE(app->take().empty());
  shift(state::ShiftRear{+2});
  app->take();
  EXPECT_EQ(control("01"), kCpSuccess);
  const auto events = app->take();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].payload.dump(), R"({"front":0,"rear":5,"chainring":34,"cog":17,"ratio":2.0})");
  EXPECT_EQ(control("01"), kCpSuccess);
  EXPECT_TRUE(app->take().empty());
}

TEST_F(Gears, SoundBehaviourResyncResendsWhatTheAppAskedForLast) {
  auto sim = ble::testing::ftms_trainer(driven.clock);
  test::connect_trainer(driven, trainer, sim, "ftms");
  control("05FA00");  // 250 W
  sim->clear_writes();
  shift(state::Resync{});
  EXPECT_EQ(sim->target_power(), 250U);
  ASSERT_EQ(sim->writes().size(), 1U);

  control("110000F4012833");
  shift(state::ShiftRear{+1});
  auto fresh = ble::testing::ftms_trainer(driven.clock);  // the trainer came back
  test::connect_trainer(driven, trainer, fresh, "ftms");
  shift(state::Resync{});
  EXPECT_EQ(fresh->wheel_circumference_wire(), 23750U);
  EXPECT_EQ(fresh->simulation(), (ble::sim::SimFtmsSimulation{0, 500, 40, 51}));
  EXPECT_FALSE(fresh->target_power());
}

}  // namespace
}  // namespace tandrel::servers
