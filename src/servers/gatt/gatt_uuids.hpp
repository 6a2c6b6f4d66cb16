#pragma once
// The 16-bit UUIDs of the emulated services and characteristics.
#include <cstdint>

namespace tandrel::servers {

inline constexpr std::uint16_t kFitnessMachineService = 0x1826;
inline constexpr std::uint16_t kCyclingPowerService = 0x1818;
inline constexpr std::uint16_t kCyclingSpeedCadenceService = 0x1816;

inline constexpr std::uint16_t kFitnessMachineFeature = 0x2ACC;
inline constexpr std::uint16_t kSupportedPowerRange = 0x2AD6;
inline constexpr std::uint16_t kFitnessMachineControlPoint = 0x2AD9;
inline constexpr std::uint16_t kIndoorBikeData = 0x2AD2;
inline constexpr std::uint16_t kTrainingStatus = 0x2AD3;
inline constexpr std::uint16_t kFitnessMachineStatus = 0x2ADA;
inline constexpr std::uint16_t kCyclingPowerFeature = 0x2A65;
inline constexpr std::uint16_t kSensorLocation = 0x2A5D;
inline constexpr std::uint16_t kCyclingPowerMeasurement = 0x2A63;
inline constexpr std::uint16_t kCscFeature = 0x2A5C;
inline constexpr std::uint16_t kCscMeasurement = 0x2A5B;

// What the Supported Power Range value announces; target power from the network is held to it.
inline constexpr std::int16_t kSupportedPowerMin = 0;
inline constexpr std::int16_t kSupportedPowerMax = 1000;

}  // namespace tandrel::servers
