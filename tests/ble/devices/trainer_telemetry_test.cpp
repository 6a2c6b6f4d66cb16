/*
 * Checks that route_notification chooses a decoder by the notification's characteristic alone:
 * FTMS indoor bike data and Zwift async riding data yield samples, while the same bytes on another
 * characteristic, short values and other Zwift message types yield nothing.
 */
#include <gtest/gtest.h>

#include "ble/devices/trainer_telemetry.hpp"
#include "ble/gatt_uuids.hpp"
#include "ble/support/bytes.hpp"

namespace tandrel::ble {
namespace {

using testing::hex;

TEST(TrainerTelemetry, NotificationsAreRoutedByCharacteristicAlone) {
  struct Case {
    const char* name;
    Uuid uuid;
    const char* value;
    std::optional<ble::TelemetrySample> sample;
  };
  // Zwift riding data is read with or without a leading 00 before its type byte 03; 10000 mm/s is
  // 10 m/s, or 36 km/h, and 2500 tenths of a watt is 250 W.
  const Case cases[] = {
      {"indoor bike data", kIndoorBikeDataUuid, "44 00 28 0A B4 00 FA 00", ble::TelemetrySample{26.0F, 250, 90, {}}},
      {"indoor bike data too short", kIndoorBikeDataUuid, "44 00 28 0A B4 00 FA", std::nullopt},
      // power 2500 tenths of a watt, cadence 900 tenths of an rpm, speed 10000 mm/s, each zig-zag
      {"riding data after 00 03", kZwiftAsyncUuid, "00 03 08 88 27 10 88 0E 18 A0 9C 01",
       ble::TelemetrySample{36.0F, 250, 90, {}}},
      {"riding data right after its type byte", kZwiftAsyncUuid, "03 08 88 27 10 88 0E 18 A0 9C 01",
       ble::TelemetrySample{36.0F, 250, 90, {}}},
      {"another async message type", kZwiftAsyncUuid, "00 02 08 D0 86 03", std::nullopt},
      {"one byte", kZwiftAsyncUuid, "03", std::nullopt},
      {"another characteristic", kFtmsStatusUuid, "44 00 28 0A B4 00 FA 00", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto sample = route_notification(ValueNotification{c.uuid, hex(c.value)});
    ASSERT_EQ(sample.has_value(), c.sample.has_value()) << c.name;
    if (!sample) continue;
    EXPECT_EQ(sample->power_watts, c.sample->power_watts) << c.name;
    EXPECT_EQ(sample->cadence_rpm, c.sample->cadence_rpm) << c.name;
    // Speed is a float, so it is compared within 0.01 rather than exactly.
    EXPECT_NEAR(sample->speed_kmh, c.sample->speed_kmh, 0.01) << c.name;
    EXPECT_EQ(sample->heart_rate, c.sample->heart_rate) << c.name;
  }
}

}  // namespace
}  // namespace tandrel::ble
