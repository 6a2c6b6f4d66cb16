// The main road under a long run: controller presses through the controller task, the bridge
// loop and the trainer writes, with the trainer's telemetry arriving at 4 Hz alongside. Driven
// clock, one test thread.
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "bridge/trainer_control.hpp"
#include "commands/support/device_rig.hpp"
#include "state/events.hpp"

namespace tandrel::commands {
namespace {

using namespace std::chrono_literals;

// On the driven clock every press runs the same order of events; what changes from one press to
// the next is the gear, the direction, the direction before it and where the counters stand (the
// controller's 8-bit sequence number, the channels' rings of 64). With the 24 default gears the
// walk below meets each of the 90 (gear, direction, direction before) cases at least twice by
// press 1,204 from any starting gear, and the sequence number goes round 11 times in 1,500
// presses; more presses only repeat what these met.
constexpr int kPresses = 1'500;
constexpr std::uint32_t kUp = 1;
constexpr std::uint32_t kDown = 2;

struct RoadSoakTest : ::testing::Test, testing::DeviceRig {
  RunningBridge road;

  void TearDown() override {
    logs.record_from(log::Level::Trace);
    driven.run(disconnect_device(app, state, trainer, trainer_cancel));
    driven.run(disconnect_square(app, state, square_cancel));
    road.stop.cancel();
    driven.settle();
  }

  // Counts the events emitted so far and lets them (the log lines and the trainer's record of
  // writes too) go, so a long run keeps no history.
  void tally() {
    for (const auto& [event, payload] : road.windows->events) {
      shifts += event == state::kGearboxUpdateEvent ? 1 : 0;
      samples += event == state::kTelemetryUpdateEvent ? 1 : 0;
    }
    road.windows->events.clear();
    logs.clear();
    ftms->clear_writes();
  }
  std::size_t shifts = 0;
  std::size_t samples = 0;
};

TEST_F(RoadSoakTest, FifteenHundredPressesWithTelemetryAt4HzLoseNoActionAndLeaveTheTrainerAtTheirSum) {
  install_adapter();
  adapter->add_known(square);
  adapter->add_known(ftms);
  with_state([](state::AppState& s) {
    s.config.profiles["Soak"] = {{"00000001", "gear_up"}, {"00000002", "gear_down"}};
    s.config.active_profile = "Soak";
    s.config.gear_mode = "sim";
    return 0;
  });
  road = start_bridge();
  const auto channels = road.channels();
  ASSERT_TRUE(driven.run(connect_square(app, state, adapter_slot, channels, square_cancel, driven.clock)));
  ASSERT_TRUE(driven.run(connect_device(ble::to_string(ftms->id()), "ftms", app,
                                        {state, adapter_slot, channels, trainer, trainer_cancel}, driven.clock)));
  driven.advance(100ms);
  const auto [first_gear, total_gears] =
      with_state([](state::AppState& s) { return std::pair(s.gearbox.current_gear(), s.gearbox.total_gears()); });
  ASSERT_GE(total_gears, 3U);
  tally();
  shifts = 0;
  samples = 0;
  logs.record_from(log::Level::Warn);  // every press would format its trace lines

  // A walk over the whole range that never runs into either end, so every press moves a gear.
  std::size_t gear = first_gear;
  std::uint32_t seed = 12345;
  std::size_t sent_samples = 0;
  for (int press = 0; press < kPresses; ++press) {
    seed = seed * 1103515245U + 12345U;
    bool up = (seed >> 16) % 2 == 0;
    if (gear == 0) up = true;
    if (gear + 1 == total_gears) up = false;
    gear = up ? gear + 1 : gear - 1;
    square->press(up ? kUp : kDown);
    driven.settle();
    driven.clock->advance(40ms);  // held well short of a long press
    driven.settle();
    square->release();
    driven.settle();
    // Presses half a second apart, beyond the gearbox's acceleration window, so each moves one
    // gear; a telemetry sample every 250 ms.
    for (const auto pause : {210ms, 250ms}) {
      driven.clock->advance(pause);
      driven.settle();
      ftms->emit_indoor_bike_data();
      ++sent_samples;
      driven.settle();
    }
    if (press % 100 == 99) tally();
  }
  driven.advance(10ms);
  tally();
  logs.record_from(log::Level::Trace);

  EXPECT_EQ(shifts, static_cast<std::size_t>(kPresses)) << "one gearbox update for every press";
  EXPECT_EQ(samples, sent_samples) << "every telemetry sample reached the interface";
  EXPECT_EQ(with_state([](state::AppState& s) { return s.gearbox.current_gear(); }), gear);
  const auto told = ftms->simulation();
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told->grade_hundredths, static_cast<std::int16_t>(bridge::sim_grade(gear, total_gears) * 100.0F))
      << "the trainer is at the gear the presses add up to";
}

}  // namespace
}  // namespace tandrel::commands
