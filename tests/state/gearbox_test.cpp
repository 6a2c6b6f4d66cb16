/*
 * Tests the power side of shifting. watt_table spreads gear ratios over a power range, and
 * nearest_gear and zone_of map a power to a gear and a zone. Gearbox combines them into shifts,
 * fine steps, timed ramps, configuration updates, a JSON snapshot and log lines. Every shift and
 * fine step takes an explicit time from kT0, so press series depend only on the offsets each case
 * names. Cases are tables run by run_presses and run_ticks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/log_capture.hpp"

#include "state/gear_table.hpp"
#include "state/gearbox.hpp"
#include "state/power_zone.hpp"

namespace {

using namespace std::chrono_literals;
using tandrel::config::AppConfig;
using tandrel::config::ZoneConfig;
using tandrel::state::Gearbox;
using tandrel::state::GearboxState;
using Json = nlohmann::ordered_json;
using Micros = std::chrono::microseconds;

// Extreme times, ratios and directions, used to check that results saturate.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kMaxDir = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinDir = std::numeric_limits<std::int32_t>::min();

// The driven time: an arbitrary origin plus the offsets each case names.
const Gearbox::TimePoint kT0 = Gearbox::TimePoint{} + 1h;

// Ten gears at 100, 200, ... 1000 W, so a gear's power reads off its index; default zones.
AppConfig linear_config() {
  // With ratios 1 to 10, each step is one ninth of the range: gear i gets 100 + i × 900 / 9 =
  // 100(i + 1) W.
  AppConfig config;
  config.min_watts = 100;
  config.max_watts = 1000;
  config.gears = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  return config;
}

enum class Op { Shift, Fine };

// One press at offset at, with the gear, power and press_streak expected right after it.
struct Press {
  Op op;
  std::int32_t direction;
  Micros at;
  std::size_t gear;
  std::uint16_t watts;
  std::uint32_t streak;
};

// Applies each press at its time and checks the gearbox after it.
void run_presses(Gearbox& gearbox, const std::vector<Press>& presses, const char* scenario) {
  for (std::size_t i = 0; i < presses.size(); ++i) {
    const Press& p = presses[i];
    const GearboxState state =
        p.op == Op::Shift ? gearbox.shift(p.direction, kT0 + p.at) : gearbox.fine_adjust(p.direction, kT0 + p.at);
    EXPECT_EQ(state.current_gear, p.gear) << scenario << ", press " << i;
    EXPECT_EQ(state.current_watts, p.watts) << scenario << ", press " << i;
    EXPECT_EQ(gearbox.press_streak(), p.streak) << scenario << ", press " << i;
  }
}

TEST(WattTable, SpacesGearsByRatioBetweenTheLimits) {
  struct Case {
    const char* what;
    std::vector<double> ratios;
    std::uint16_t min, max;
    std::vector<std::uint16_t> watts;
  };
  // The cases fit min + (r − first) / (last − first) × (max − min), rounded and held within the
  // limits. For "uneven", 100 + 0.5 / 2 × 500 = 225. For the default 0.87, 100 + 0.12 / 4.74 × 500
  // ≈ 112.66, which rounds to 113. When last is below first the range counts as 1.0, and negative
  // offsets stay at the floor. An infinite last ratio makes the quotient not a number, which gives
  // the floor.
  const Case cases[] = {
      {"ascending", {1.0, 2.0, 3.0}, 100, 600, {100, 350, 600}},
      {"uneven", {1.0, 1.5, 3.0}, 100, 600, {100, 225, 600}},
      {"empty list is one gear", {}, 100, 600, {100}},
      {"one gear", {2.4}, 150, 600, {150}},
      {"equal ratios", {2.0, 2.0, 2.0}, 100, 600, {100, 100, 100}},
      {"descending uses range 1.0", {3.0, 2.0, 1.0}, 100, 600, {100, 100, 100}},
      {"first above last, offsets count directly", {1.0, 1.2, 0.9}, 100, 600, {100, 200, 100}},
      {"middle ratio beyond the last", {1.0, 5.0, 3.0}, 100, 600, {100, 600, 600}},
      {"half rounds away from zero", {0.0, 1.0, 2.0}, 100, 103, {100, 102, 103}},
      {"not a number becomes the lower limit", {1.0, kInf}, 100, 600, {100, 100}},
      {"default ratios", {0.75, 0.87, 2.4, 5.49}, 100, 600, {100, 113, 274, 600}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tandrel::state::watt_table(c.ratios, c.min, c.max), c.watts) << c.what;
  }
}

TEST(NearestGear, PicksTheClosestEntryAndTheLowestIndexOnATie) {
  // Two equal 300 W entries show the tie rule: 300 W matches gears 2 and 3 and gets 2, and 150 W,
  // 50 W from both 100 and 200, gets gear 0.
  const std::vector<std::uint16_t> table = {100, 200, 300, 300};
  struct Case {
    std::uint16_t watts;
    std::size_t gear;
  };
  const Case cases[] = {{0, 0}, {150, 0}, {151, 1}, {250, 1}, {251, 2}, {300, 2}, {65535, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(tandrel::state::nearest_gear(table, c.watts), c.gear) << c.watts;
  }
}

TEST(ZoneLookup, TakesFirstZoneWhoseBoundReachesThePowerElseTheLast) {
  const std::vector<ZoneConfig> zones = AppConfig{}.zones;
  struct Case {
    std::vector<ZoneConfig> zones;
    std::uint16_t watts, ftp;
    std::size_t index;
    const char* name;
  };
  // The ratio is watts / ftp, and a bound equal to it still counts. With ftp 0 the ratio is
  // infinite or not a number, passes no bound, and falls to the last zone. An empty list gives
  // index 0 and an empty name.
  const Case cases[] = {
      {zones, 0, 200, 0, "Recovery"},
      {zones, 120, 200, 0, "Recovery"},  // exactly 0.6
      {zones, 121, 200, 1, "Endurance"},
      {zones, 176, 200, 2, "Tempo"},  // exactly 0.88
      {zones, 210, 200, 4, "Threshold"},
      {zones, 1998, 200, 6, "Anaerobic"},  // exactly 9.99
      {zones, 2000, 200, 6, "Anaerobic"},  // above every bound
      {zones, 100, 0, 6, "Anaerobic"},     // ratio infinite
      {zones, 0, 0, 6, "Anaerobic"},       // ratio not a number
      {{{"Low", 0.5}, {"High", 0.8}}, 200, 200, 1, "High"},
      {{}, 200, 200, 0, ""},
  };
  for (const auto& c : cases) {
    const auto zone = tandrel::state::zone_of(c.zones, c.watts, c.ftp);
    EXPECT_EQ(zone.index, c.index) << c.watts << "/" << c.ftp;
    EXPECT_EQ(zone.name, c.name) << c.watts << "/" << c.ftp;
  }
}

TEST(GearboxFromConfig, StartsInFirstGearAtItsPowerWithoutSeriesOrRamp) {
  Gearbox gearbox = Gearbox::from_config(AppConfig{});
  EXPECT_EQ(gearbox.total_gears(), 24U);
  EXPECT_EQ(gearbox.gear_watts().front(), 100);
  EXPECT_EQ(gearbox.gear_watts().back(), 600);
  EXPECT_EQ(gearbox.current_gear(), 0U);
  EXPECT_EQ(gearbox.current_watts(), 100);
  EXPECT_FALSE(gearbox.last_press().has_value());
  EXPECT_EQ(gearbox.press_streak(), 0U);
  EXPECT_FALSE(gearbox.is_ramping());
  EXPECT_EQ(gearbox.ramp_direction(), 0);
  EXPECT_EQ(gearbox.ramp_accumulator(), 0.0);
}

TEST(GearboxShift, QuickPressesJumpFurtherAndTheWindowEdgeStartsANewSeries) {
  Gearbox gearbox = Gearbox::from_config(linear_config());
  // A press inside the default 400 ms window raises press_streak and moves streak + 1 gears. So at
  // 399 ms the box moves from gear 1 to 3, and at 798 ms from 3 to 6. 1198 ms is exactly 400 ms
  // later, so the series restarts.
  run_presses(gearbox,
              {
                  {Op::Shift, +1, Micros{0}, 1, 200, 0},
                  {Op::Shift, +1, 399ms, 3, 400, 1},                   // second of a series: 2 gears
                  {Op::Shift, +1, 798ms, 6, 700, 2},                   // third: 3 gears
                  {Op::Shift, -1, 1198ms, 5, 600, 0},                  // exactly the window: new series
                  {Op::Shift, -1, 1198ms + 399999us, 3, 400, 1},       // 399.999 ms truncates to 399
                  {Op::Shift, +1, 1198ms + 399999us + 2s, 4, 500, 0},  // long pause
              },
              "shifts");
}

TEST(GearboxShift, StopsAtBothEndsOfTheRangeWhateverTheDirection) {
  Gearbox gearbox = Gearbox::from_config(linear_config());
  // Jumps are clamped to gears 0 and 9 while the press still counts. kMaxDir × 2 and kMinDir × 3
  // settle on an end instead of wrapping.
  run_presses(gearbox,
              {
                  {Op::Shift, -1, Micros{0}, 0, 100, 0},
                  {Op::Shift, +20, 1s, 9, 1000, 0},
                  {Op::Shift, +1, 2s, 9, 1000, 0},
                  {Op::Shift, +1, 2s + 1ms, 9, 1000, 1},
                  {Op::Shift, kMinDir, 3s, 0, 100, 0},
                  {Op::Shift, kMaxDir, 3s + 1ms, 9, 1000, 1},
                  {Op::Shift, kMinDir, 3s + 2ms, 0, 100, 2},
              },
              "ends");
}

TEST(GearboxShift, DiscardsThePowerOfEarlierFineStepsAndSharesTheirSeries) {
  Gearbox gearbox = Gearbox::from_config(linear_config());
  // Shift and fine presses share one series. The shift 100 ms after the fine step has streak 1 and
  // moves from gear 2 to 4. Its power comes from the table, 500 W, which drops the extra 5 W.
  run_presses(gearbox,
              {
                  {Op::Shift, +2, Micros{0}, 2, 300, 0},
                  {Op::Fine, +1, 1s, 2, 305, 0},
                  {Op::Shift, +1, 1s + 100ms, 4, 500, 1},  // quick after the fine step: two gears
              },
              "fine then shift");
}

TEST(GearboxShift, OneGearBoxStaysInGearZeroAtTheLowerLimit) {
  AppConfig config = linear_config();
  config.gears.clear();
  Gearbox gearbox = Gearbox::from_config(config);
  // A fine step may leave the single gear's power, at 105 W, but a shift sets it back to the
  // table's 100 W.
  run_presses(gearbox,
              {
                  {Op::Fine, +1, Micros{0}, 0, 105, 0},
                  {Op::Shift, +1, 1s, 0, 100, 0},
                  {Op::Shift, -1, 2s, 0, 100, 0},
              },
              "one gear");
  const GearboxState state = gearbox.snapshot();
  EXPECT_EQ(state.total_gears, 1U);
  EXPECT_EQ(state.gear_ratio, 0.0);
}

TEST(GearboxFineAdjust, StepGrowsWithTheSeriesUpToTheMaximum) {
  Gearbox gearbox = Gearbox::from_config(linear_config());
  // Ten seconds earlier, so the first fine press starts a new series.
  gearbox.shift(+2, kT0 - 10s);
  // Presses 300 ms apart: 5, 10, 15, 20, 25, 30, 30 W; the gear follows the nearest table entry.
  run_presses(gearbox,
              {
                  {Op::Fine, +1, Micros{0}, 2, 305, 0},
                  {Op::Fine, +1, 300ms, 2, 315, 1},
                  {Op::Fine, +1, 600ms, 2, 330, 2},
                  {Op::Fine, +1, 900ms, 2, 350, 3},  // halfway between 300 and 400: lower gear
                  {Op::Fine, +1, 1200ms, 3, 375, 4},
                  {Op::Fine, +1, 1500ms, 3, 405, 5},
                  {Op::Fine, +1, 1800ms, 3, 435, 6},
                  {Op::Fine, -1, 2300ms, 3, 430, 0},
              },
              "series");
}

TEST(GearboxFineAdjust, StopsAtTheLimitsAndAZeroStepStillCountsAsAPress) {
  Gearbox gearbox = Gearbox::from_config(linear_config());
  // Clamped steps and a zero step still count as presses. The +1 100 ms after the zero step has
  // streak 1 and a 10 W step. The extreme directions go to 1000 and 100 W, and the gear follows to
  // 9 and 0.
  run_presses(gearbox,
              {
                  {Op::Fine, -1, Micros{0}, 0, 100, 0},
                  {Op::Fine, 0, 1s, 0, 100, 0},
                  {Op::Fine, +1, 1s + 100ms, 0, 110, 1},  // second of a series: 10 W
                  {Op::Fine, kMaxDir, 2s, 9, 1000, 0},
                  {Op::Fine, +3, 3s, 9, 1000, 0},
                  {Op::Fine, kMinDir, 3s + 1ms, 0, 100, 1},
                  {Op::Fine, -7, 4s, 0, 100, 0},
              },
              "limits");
}

TEST(GearboxFineAdjust, ClockSteppingBackCountsAsAQuickPress) {
  Gearbox gearbox = Gearbox::from_config(linear_config());
  // The second press is 4 s before the first. A negative gap counts as quick, so streak 1 gives
  // 105 + 10 = 115 W.
  run_presses(gearbox,
              {
                  {Op::Fine, +1, 5s, 0, 105, 0},
                  {Op::Fine, +1, 1s, 0, 115, 1},
              },
              "backwards");
}

struct RampTick {
  double dt;
  bool reports;
  std::uint16_t watts;
};

void run_ticks(Gearbox& gearbox, const std::vector<RampTick>& ticks, const char* scenario) {
  // Ticks move only the power; the gear stays where the ramp began.
  const std::size_t gear = gearbox.current_gear();
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const auto state = gearbox.ramp_tick(ticks[i].dt);
    EXPECT_EQ(state.has_value(), ticks[i].reports) << scenario << ", tick " << i;
    if (state) {
      EXPECT_TRUE(state->is_ramping) << scenario << ", tick " << i;
      EXPECT_EQ(state->current_gear, gear) << scenario << ", tick " << i;
    }
    EXPECT_EQ(gearbox.current_watts(), ticks[i].watts) << scenario << ", tick " << i;
  }
}

TEST(GearboxRamp, MovesOneWattOnThreeTicksOutOfFourAtTheDefaultRate) {
  struct Case {
    std::int32_t direction;
    std::vector<RampTick> ticks;
  };
  // The cases fit 15 W/s, or 0.75 W per 0.05 s tick, with only whole watts moving. The gathered
  // total runs 0.75 (nothing), then 1.5 (1 W moves, 0.5 kept), then 1.25, then 1.0, then 0.75
  // again.
  const Case cases[] = {
      {+1, {{0.05, false, 300}, {0.05, true, 301}, {0.05, true, 302}, {0.05, true, 303}, {0.05, false, 303}}},
      {-1, {{0.05, false, 300}, {0.05, true, 299}, {0.05, true, 298}, {0.05, true, 297}, {0.05, false, 297}}},
  };
  for (const auto& c : cases) {
    Gearbox gearbox = Gearbox::from_config(linear_config());
    gearbox.shift(+2, kT0);
    gearbox.start_ramp(c.direction);
    EXPECT_EQ(gearbox.ramp_direction(), c.direction);
    run_ticks(gearbox, c.ticks, c.direction > 0 ? "up" : "down");
  }
}

TEST(GearboxRamp, StopSettlesOnTheGearNearestThePowerReached) {
  struct Case {
    std::int32_t direction;
    double seconds;
    std::uint16_t watts;
    std::size_t gear;
  };
  // 3.4 s gathers 51 W, so the ramp reaches 351 W, and ramp_stop picks gear 3 (49 W away) over
  // gear 2 (51 W away). 3.3 s gathers 49.5 W, of which 49 W move, so 349 W keeps gear 2.
  const Case cases[] = {
      {+1, 3.4, 351, 3},  // 49 W below gear 3, 51 above gear 2
      {-1, 3.4, 249, 1}, {+1, 3.3, 349, 2}, {+1, 100.0, 1000, 9}, {-1, 100.0, 100, 0},
  };
  for (const auto& c : cases) {
    Gearbox gearbox = Gearbox::from_config(linear_config());
    gearbox.shift(+2, kT0);
    gearbox.start_ramp(c.direction);
    ASSERT_TRUE(gearbox.ramp_tick(c.seconds).has_value());
    EXPECT_EQ(gearbox.current_gear(), 2U) << "the gear waits for the end of the ramp";
    const GearboxState state = gearbox.ramp_stop();
    EXPECT_FALSE(state.is_ramping);
    EXPECT_EQ(state.current_watts, c.watts) << c.seconds;
    EXPECT_EQ(state.current_gear, c.gear) << c.seconds;
    EXPECT_EQ(gearbox.ramp_direction(), 0);
    EXPECT_EQ(gearbox.ramp_accumulator(), 0.0);
  }
}

TEST(GearboxRamp, TickAtALimitStillReportsWhenAWholeWattGathers) {
  Gearbox gearbox = Gearbox::from_config(linear_config());
  // At the ceiling the power cannot rise, yet a tick still returns a state once a whole watt has
  // gathered.
  gearbox.shift(+9, kT0);
  gearbox.start_ramp(+1);
  run_ticks(gearbox, {{0.05, false, 1000}, {0.05, true, 1000}, {1.0, true, 1000}}, "at max");
}

TEST(GearboxRamp, UncheckedDirectionsAndTimesSaturateInsteadOfWrapping) {
  struct Case {
    const char* what;
    std::int32_t direction;
    std::vector<RampTick> ticks;
  };
  // The widest directions clamp to the limits on every tick. After a not-a-number time, a later
  // one-second tick still leaves 300 W.
  const Case cases[] = {
      {"largest up", kMaxDir, {{1.0, true, 1000}, {1.0, true, 1000}}},
      {"largest down", kMinDir, {{1.0, true, 100}, {1.0, true, 100}}},
      {"not a number", +1, {{kNaN, false, 300}, {1.0, false, 300}}},
      {"infinite time", +1, {{kInf, true, 1000}}},
      {"zero direction", 0, {{10.0, false, 300}}},
  };
  for (const auto& c : cases) {
    Gearbox gearbox = Gearbox::from_config(linear_config());
    gearbox.shift(+2, kT0);
    gearbox.start_ramp(c.direction);
    run_ticks(gearbox, c.ticks, c.what);
  }
}

TEST(GearboxRamp, WithoutARampTicksAndStopChangeNothing) {
  Gearbox gearbox = Gearbox::from_config(linear_config());
  gearbox.shift(+3, kT0);
  gearbox.fine_adjust(+1, kT0 + 1s);
  const GearboxState before = gearbox.snapshot();
  EXPECT_FALSE(gearbox.ramp_tick(10.0).has_value());
  EXPECT_EQ(gearbox.ramp_stop(), before);
  EXPECT_EQ(gearbox.snapshot(), before);
}

TEST(GearboxRamp, ShiftsAndFineStepsStillApplyWhileRamping) {
  Gearbox gearbox = Gearbox::from_config(linear_config());
  // The ramp does not block presses. The fine step 1 s after the shift starts its own series, and
  // one second of ramp then adds 15 W: 205 + 15 = 220.
  gearbox.start_ramp(+1);
  EXPECT_EQ(gearbox.shift(+1, kT0).current_watts, 200);
  EXPECT_EQ(gearbox.fine_adjust(+1, kT0 + 1s).current_watts, 205);
  const auto ticked = gearbox.ramp_tick(1.0);
  ASSERT_TRUE(ticked.has_value());
  EXPECT_EQ(ticked->current_watts, 220);
  EXPECT_TRUE(ticked->is_ramping);
}

TEST(GearboxUpdateConfig, PullsThePowerIntoNewLimitsAndKeepsSeriesAndRamp) {
  struct Case {
    const char* what;
    std::uint16_t min, max;
    std::uint16_t watts;
    std::size_t gear;
  };
  const Case cases[] = {
      {"narrower from above", 100, 500, 500, 9},
      {"raised floor", 800, 1000, 800, 0},
      {"wider", 50, 2000, 695, 3},  // table 50, 267, 483, 700, ...
  };
  for (const auto& c : cases) {
    Gearbox gearbox = Gearbox::from_config(linear_config());
    // Gear 6 at 700 W, then fine steps of +10 and −15 W give 695 W with streak 2. In the wider
    // table each step is 1950 / 9 ≈ 216.7 W, so 695 W stays and is nearest 700 W, gear 3.
    gearbox.shift(+6, kT0);
    gearbox.fine_adjust(+1, kT0 + 100ms);
    gearbox.fine_adjust(-1, kT0 + 200ms);
    gearbox.start_ramp(-1);
    ASSERT_EQ(gearbox.current_watts(), 695);  // +10 then -15
    ASSERT_EQ(gearbox.press_streak(), 2U);

    AppConfig narrower = linear_config();
    narrower.min_watts = c.min;
    narrower.max_watts = c.max;
    gearbox.update_config(narrower);
    EXPECT_EQ(gearbox.current_watts(), c.watts) << c.what;
    EXPECT_EQ(gearbox.current_gear(), c.gear) << c.what;
    EXPECT_EQ(gearbox.gear_watts().front(), c.min) << c.what;
    EXPECT_EQ(gearbox.gear_watts().back(), c.max) << c.what;
    EXPECT_EQ(gearbox.press_streak(), 2U) << c.what;
    EXPECT_EQ(gearbox.last_press(), kT0 + 200ms) << c.what;
    EXPECT_TRUE(gearbox.is_ramping()) << c.what;
    EXPECT_EQ(gearbox.ramp_direction(), -1) << c.what;
  }
}

TEST(GearboxUpdateConfig, TakesNewZonesRatiosAndSettings) {
  Gearbox gearbox = Gearbox::from_config(linear_config());
  AppConfig config = linear_config();
  config.ftp = 250;
  config.fine_step = 20;
  config.fine_step_max = 20;
  config.fine_acceleration_window_ms = 100;
  config.zones = {{"Easy", 0.5}, {"Hard", 1.0}};
  config.gears = {2.0, 4.0};
  gearbox.update_config(config);
  // With gears {2.0, 4.0} the table is 100 and 1000 W. A 20 W step gives 120 W, which is nearest
  // gear 0, and 120 / 250 = 0.48 falls under Easy's bound of 0.5.
  const GearboxState state = gearbox.fine_adjust(+1, kT0);
  EXPECT_EQ(state, (GearboxState{.current_gear = 0,
                                 .gear_display = 1,
                                 .total_gears = 2,
                                 .current_watts = 120,
                                 .zone_name = "Easy",
                                 .zone_index = 0,
                                 .is_ramping = false,
                                 .gear_ratio = 2.0,
                                 .ftp = 250}));
  EXPECT_EQ(gearbox.fine_adjust(+1, kT0 + 100ms).current_watts, 140);  // window now 100 ms
}

TEST(GearboxStateJson, ListsNineKeysInOrderWithRatioAsShortestFloat) {
  struct Case {
    const char* what;
    GearboxState state;
    const char* json;
  };
  // ordered_json keeps the keys in insertion order. The ratio is written as the shortest float, so
  // 3.0 keeps its point. nlohmann::json writes a non-finite number as null.
  const Case cases[] = {
      {"start of the default box", Gearbox::from_config(AppConfig{}).snapshot(),
       R"({"current_gear":0,"gear_display":1,"total_gears":24,"current_watts":100,"zone_name":"Recovery",)"
       R"("zone_index":0,"is_ramping":false,"gear_ratio":0.75,"ftp":200})"},
      {"whole ratio",
       {.current_gear = 11,
        .gear_display = 12,
        .total_gears = 24,
        .current_watts = 274,
        .zone_name = "Sweet \"Spot\"",
        .zone_index = 3,
        .is_ramping = true,
        .gear_ratio = 3.0,
        .ftp = 300},
       R"({"current_gear":11,"gear_display":12,"total_gears":24,"current_watts":274,)"
       R"("zone_name":"Sweet \"Spot\"","zone_index":3,"is_ramping":true,"gear_ratio":3.0,"ftp":300})"},
      {"non-finite ratio",
       {.current_gear = 0,
        .gear_display = 1,
        .total_gears = 1,
        .current_watts = 0,
        .zone_name = "",
        .zone_index = 0,
        .is_ramping = false,
        .gear_ratio = kInf,
        .ftp = 0},
       R"({"current_gear":0,"gear_display":1,"total_gears":1,"current_watts":0,"zone_name":"",)"
       R"("zone_index":0,"is_ramping":false,"gear_ratio":null,"ftp":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Json(c.state).dump(), c.json) << c.what;

  Gearbox gearbox = Gearbox::from_config(AppConfig{});
  // An 11-gear jump from gear 0 reaches gear 11, whose default ratio 2.4 must dump as "2.4".
  const GearboxState shifted = gearbox.shift(+11, kT0);
  EXPECT_EQ(Json(shifted)["gear_ratio"].dump(), "2.4");
  EXPECT_EQ(Json(shifted)["gear_display"], 12);
}

using tandrel::test::LogCapture;
using tandrel::test::LogRecord;

TEST(GearboxLog, EachOperationWritesItsLineUnderTheGearboxTarget) {
  using Level = tandrel::log::Level;
  using Record = LogRecord;
  constexpr const char* kTarget = "tandrel_app_lib::bridge::gearbox";
  struct Case {
    const char* what;
    void (*operation)(Gearbox&);
    std::vector<Record> records;
  };
  // Fine lines carry the signed step asked for, even when clamped. The shift lands on 200 W, a
  // ratio of 1.0 to the default ftp, in the Threshold zone. Ramp lines are Debug. Calls without a
  // ramp, and a snapshot, write nothing.
  const Case cases[] = {
      {"fine step up",
       [](Gearbox& g) { g.fine_adjust(+1, kT0); },
       {{Level::Info, kTarget, "Fine +5W (step=5) → 105W"}}},
      {"fine step at the floor logs the step asked for",
       [](Gearbox& g) { g.fine_adjust(-1, kT0); },
       {{Level::Info, kTarget, "Fine -5W (step=5) → 100W"}}},
      {"fine step of zero",
       [](Gearbox& g) { g.fine_adjust(0, kT0); },
       {{Level::Info, kTarget, "Fine +0W (step=5) → 100W"}}},
      {"quick fine steps",
       [](Gearbox& g) {
         g.fine_adjust(+1, kT0);
         g.fine_adjust(-1, kT0 + 100ms);
       },
       {{Level::Info, kTarget, "Fine +5W (step=5) → 105W"}, {Level::Info, kTarget, "Fine -10W (step=10) → 100W"}}},
      {"shift", [](Gearbox& g) { g.shift(+1, kT0); }, {{Level::Info, kTarget, "Gear jump → 2/10 Threshold (200W)"}}},
      {"ramp start and stop",
       [](Gearbox& g) {
         g.start_ramp(-1);
         g.ramp_tick(1.0);
         g.ramp_stop();
       },
       {{Level::Debug, kTarget, "Ramp start (dir=-1)"}, {Level::Debug, kTarget, "Ramp stop at 100W"}}},
      {"ramp start up", [](Gearbox& g) { g.start_ramp(+1); }, {{Level::Debug, kTarget, "Ramp start (dir=+1)"}}},
      {"stop without a ramp, tick, snapshot",
       [](Gearbox& g) {
         g.ramp_stop();
         g.ramp_tick(1.0);
         g.snapshot();
       },
       {}},
  };
  LogCapture& log = LogCapture::installed();
  for (const auto& c : cases) {
    Gearbox gearbox = Gearbox::from_config(linear_config());
    // Discards what from_config wrote, so only the operation's records are compared.
    log.take();
    c.operation(gearbox);
    EXPECT_EQ(log.take(), c.records) << c.what;
  }
}

}  // namespace
