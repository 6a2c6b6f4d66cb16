#include "ble/protocol/indoor_bike_data.hpp"

#include <algorithm>

namespace tandrel::ble {

namespace {

// Flag bits of the Indoor Bike Data value. Bit 0 is inverted: clear means speed is present.
constexpr std::uint16_t kMoreData = 1U << 0;
constexpr std::uint16_t kAverageSpeed = 1U << 1;
constexpr std::uint16_t kCadence = 1U << 2;
constexpr std::uint16_t kAverageCadence = 1U << 3;
constexpr std::uint16_t kTotalDistance = 1U << 4;
constexpr std::uint16_t kResistance = 1U << 5;
constexpr std::uint16_t kPower = 1U << 6;
constexpr std::uint16_t kAveragePower = 1U << 7;
constexpr std::uint16_t kExpendedEnergy = 1U << 8;
constexpr std::uint16_t kHeartRate = 1U << 9;

constexpr float kMaxSpeedKmh = 200.0F;
constexpr std::uint16_t kMaxPowerWatts = 3000;
constexpr std::uint16_t kMaxCadenceRpm = 250;
constexpr std::uint8_t kMaxHeartRate = 220;

std::uint16_t u16_at(std::span<const std::uint8_t> v, std::size_t pos) {
  return static_cast<std::uint16_t>(v[pos] | (v[pos + 1] << 8));
}

}  // namespace

std::optional<ble::TelemetrySample> parse_indoor_bike_data(std::span<const std::uint8_t> value) {
  const std::size_t len = value.size();
  if (len < 2) return std::nullopt;
  const std::uint16_t flags = u16_at(value, 0);
  // Skipped fields may run past the end; only fields that are read are checked, and positions
  // grow by at most 18 bytes in total, so no arithmetic can wrap.
  std::size_t pos = 2;
  ble::TelemetrySample sample;

  if ((flags & kMoreData) == 0) {
    if (len < 4) return std::nullopt;
    sample.speed_kmh = std::min(static_cast<float>(u16_at(value, 2)) / 100.0F, kMaxSpeedKmh);
    pos = 4;
  }
  if (flags & kAverageSpeed) pos += 2;
  if (flags & kCadence) {
    if (pos + 2 > len) return std::nullopt;
    sample.cadence_rpm = std::min<std::uint16_t>(u16_at(value, pos) >> 1, kMaxCadenceRpm);
    pos += 2;
  }
  if (flags & kAverageCadence) pos += 2;
  if (flags & kTotalDistance) pos += 3;
  if (flags & kResistance) pos += 2;
  if (flags & kPower) {
    if (pos + 2 > len) return std::nullopt;
    const auto raw = static_cast<std::int16_t>(u16_at(value, pos));
    sample.power_watts = raw > 0 ? std::min<std::uint16_t>(static_cast<std::uint16_t>(raw), kMaxPowerWatts) : 0;
    pos += 2;
  }
  if (flags & kAveragePower) pos += 2;
  if (flags & kExpendedEnergy) pos += 5;
  if (flags & kHeartRate) {
    if (pos >= len) return std::nullopt;
    const std::uint8_t hr = value[pos];
    if (hr >= 1 && hr <= kMaxHeartRate) sample.heart_rate = hr;
  }
  return sample;
}

}  // namespace tandrel::ble
