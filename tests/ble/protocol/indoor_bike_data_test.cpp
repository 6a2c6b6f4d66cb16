#include <gtest/gtest.h>

#include "ble/protocol/indoor_bike_data.hpp"
#include "ble/support/bytes.hpp"

namespace tandrel::ble {
namespace {

using ble::TelemetrySample;
using testing::hex;

TelemetrySample sample(float speed, std::uint16_t power, std::uint16_t cadence,
                       std::optional<std::uint8_t> hr = std::nullopt) {
  return TelemetrySample{speed, power, cadence, hr};
}

TEST(IndoorBikeData, ReadsSpeedCadencePowerAndHeartRate) {
  struct Case {
    const char* value;
    TelemetrySample expected;
  };
  const Case cases[] = {
      {"44 00 28 0A B4 00 FA 00", sample(26.0F, 250, 90)},
      {"44 02 28 0A B4 00 FA 00 8C", sample(26.0F, 250, 90, 140)},
      {"50 02 2C 01 00 00 00 FA 00 DD", sample(3.0F, 250, 0)},  // 221 bpm is dropped
      {"01 00", sample(0.0F, 0, 0)},
      // captured from a real trainer: flags 0x0854 with elapsed time behind the power
      {"54 08 7E 07 9E 00 D3 00 00 3D 00 28 00", sample(19.18F, 61, 79)},
      // every skipped field announced: average speed, average cadence, distance, resistance,
      // average power, energy
      {"FE 03 10 27 11 11 A0 00 22 22 33 33 33 44 44 64 00 55 55 66 66 66 66 66 48", sample(100.0F, 100, 80, 72)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_indoor_bike_data(hex(c.value)), c.expected) << c.value;
  }
}

TEST(IndoorBikeData, LimitsReadingsToPlausibleRanges) {
  struct Case {
    const char* value;
    TelemetrySample expected;
  };
  const Case cases[] = {
      {"00 00 FF FF", sample(200.0F, 0, 0)},      // 655.35 km/h
      {"00 00 20 4E", sample(200.0F, 0, 0)},      // 200.00 km/h unchanged
      {"40 00 00 00 F6 FF", sample(0.0F, 0, 0)},  // -10 W
      {"40 00 00 00 00 00", sample(0.0F, 0, 0)},
      {"40 00 00 00 00 10", sample(0.0F, 3000, 0)},  // 4096 W
      {"04 00 00 00 F5 01", sample(0.0F, 0, 250)},   // raw 501
      {"04 00 00 00 03 00", sample(0.0F, 0, 1)},     // raw 3
      {"04 00 00 00 FF FF", sample(0.0F, 0, 250)},
      {"00 02 00 00 00", sample(0.0F, 0, 0)},  // heart rate 0 is no reading
      {"00 02 00 00 01", sample(0.0F, 0, 0, 1)},
      {"00 02 00 00 DC", sample(0.0F, 0, 0, 220)},
      {"00 02 00 00 DD", sample(0.0F, 0, 0)},
      {"00 FC 28 0A", sample(26.0F, 0, 0)},  // bits 10 to 15 change nothing
      {"12 00 28 0A", sample(26.0F, 0, 0)},  // skipped fields may be missing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_indoor_bike_data(hex(c.value)), c.expected) << c.value;
  }
}

TEST(IndoorBikeData, ValueTooShortForAFieldItReadsYieldsNothing) {
  for (const char* value : {
           "", "44",
           "00 00",  // speed announced by the clear bit 0
           "00 00 10",
           "44 00 28 0A B4 00 FA",  // power cut by one byte
           "44 00 28 0A B4",        // cadence cut
           "04 02 28 0A B4 00",     // heart rate exactly at the end
           "41 03 00 00 00 00",     // heart rate behind a missing energy field
       }) {
    EXPECT_EQ(parse_indoor_bike_data(hex(value)), std::nullopt) << value;
  }
}

}  // namespace
}  // namespace tandrel::ble
