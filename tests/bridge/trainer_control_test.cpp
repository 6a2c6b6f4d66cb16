/*
 * Pins three trainer-control conversions with worked cases: the ERG overshoot, the simulated grade
 * per gear and the gear ratio's wire value.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "bridge/trainer_control.hpp"

namespace tandrel::bridge {
namespace {

TEST(TrainerControl, ErgOvershootAddsThreeTenthsOfTheChangeWithinTheLimits) {
  struct Case {
    std::uint16_t previous, target, min, max, sent;
  };
  // The sent value is the target plus 0.3 of the change, clamped to min and max. 0 to 60000 would
  // give 78000 and 60000 to 0 would give −18000, so the last two cases show clamping applies
  // before the uint16 result, with no wrap.
  const Case cases[] = {
      {200, 250, 100, 600, 265},  // +50: 15 more
      {250, 240, 100, 600, 237},  // -10: 3 less
      {590, 600, 100, 600, 600},  // held at the ceiling
      {250, 255, 100, 600, 256},  // exactly the dead band: 1 W
      {150, 100, 100, 600, 100},  // held at the floor
      {0, 60000, 0, 65535, 65535}, {60000, 0, 0, 65535, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(erg_overshoot(c.target, c.previous, c.min, c.max), c.sent) << c.previous << " -> " << c.target;
  }
}

TEST(TrainerControl, SimGradeIsOnePercentPerGearAroundTheMiddle) {
  struct Case {
    std::size_t gear, total;
    float grade;
  };
  // Grade is gear minus (total − 1)/2, so gear 0 of 24 gives 0 − 11.5. A total of 0 gives the gear
  // itself, 3.0, rather than a wrapped size_t value.
  for (const auto& c : {Case{0, 24, -11.5F}, Case{11, 24, -0.5F}, Case{12, 24, 0.5F}, Case{23, 24, 11.5F},
                        Case{0, 1, 0.0F}, Case{3, 0, 3.0F}}) {
    EXPECT_EQ(sim_grade(c.gear, c.total), c.grade) << c.gear << "/" << c.total;
  }
}

TEST(TrainerControl, GearRatioGoesOnTheWireInTenThousandthsTruncated) {
  struct Case {
    double ratio;
    std::uint32_t wire;
  };
  // The ratio is multiplied by 10000 and truncated, so 0.00015 gives 1.5, stored as 1. NaN and
  // negatives give 0, and values past the uint32 range, infinity included, saturate at its
  // maximum.
  const Case cases[] = {
      {1.0, 10000},
      {0.87, 8700},
      {2.04, 20400},
      {0.00015, 1},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-1.0, 0},
      {1e9, std::numeric_limits<std::uint32_t>::max()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::uint32_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(gear_ratio_wire(c.ratio), c.wire) << c.ratio;
}

}  // namespace
}  // namespace tandrel::bridge
