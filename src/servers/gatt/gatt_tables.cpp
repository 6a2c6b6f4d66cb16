/*
 * Serves constant tables looked up by 16-bit UUID: the service list, each service's
 * characteristics with their properties byte, and the value that a read of each readable
 * characteristic returns.
 */
#include "servers/gatt/gatt_tables.hpp"

#include <array>

#include "servers/gatt/gatt_uuids.hpp"

namespace tandrel::servers {

namespace {

constexpr std::array<std::uint16_t, 3> kServices{kFitnessMachineService, kCyclingPowerService,
                                                 kCyclingSpeedCadenceService};
constexpr std::array<CharacteristicEntry, 5> kFitnessMachineChars{
    {{kFitnessMachineFeature, kPropertyRead},
     {kSupportedPowerRange, kPropertyRead},
     {kFitnessMachineControlPoint, kPropertyWriteIndicate},
     {kIndoorBikeData, kPropertyNotify},
     {kTrainingStatus, kPropertyRead}}};
constexpr std::array<CharacteristicEntry, 3> kCyclingPowerChars{{{kCyclingPowerFeature, kPropertyRead},
                                                                 {kSensorLocation, kPropertyRead},
                                                                 {kCyclingPowerMeasurement, kPropertyNotify}}};
constexpr std::array<CharacteristicEntry, 3> kCscChars{
    {{kCscFeature, kPropertyRead}, {kSensorLocation, kPropertyRead}, {kCscMeasurement, kPropertyNotify}}};

}  // namespace

std::span<const std::uint16_t> emulated_services() { return kServices; }

// An unknown service yields an empty span rather than an error.
std::span<const CharacteristicEntry> characteristics_of(std::uint16_t service) {
  switch (service) {
    case kFitnessMachineService: return kFitnessMachineChars;
    case kCyclingPowerService: return kCyclingPowerChars;
    case kCyclingSpeedCadenceService: return kCscChars;
    default: return {};
  }
}

std::vector<std::uint8_t> read_value(std::uint16_t characteristic) {
  switch (characteristic) {
    case kFitnessMachineFeature: return {0x02, 0x40, 0x00, 0x00, 0x0E, 0x20, 0x00, 0x00};
    // Built from the announced limits: 1000 is 0x03E8, so the bytes are 00 00 E8 03, followed by
    // two constant bytes.
    case kSupportedPowerRange: {
      constexpr auto lo = static_cast<std::uint16_t>(kSupportedPowerMin);
      constexpr auto hi = static_cast<std::uint16_t>(kSupportedPowerMax);
      return {lo & 0xFF, lo >> 8, hi & 0xFF, hi >> 8, 0x0A, 0x00};
    }
    case kTrainingStatus: return {0x00, 0x01};
    case kCyclingPowerFeature: return {0x08, 0x00, 0x00, 0x00};
    // Sensor Location appears in both the Cycling Power and CSC lists, and this one case answers
    // for both.
    case kSensorLocation: return {0x0D};
    case kCscFeature: return {0x02, 0x00};
    // Notify characteristics, the control point and unknown UUIDs all read as an empty vector.
    default: return {};
  }
}

}  // namespace tandrel::servers
