#include "servers/gatt/gatt_tables.hpp"

#include <optional>

#include "servers/dircon/dircon_frame.hpp"
#include "servers/gatt/characteristic_values.hpp"
#include "servers/gatt/gatt_uuids.hpp"

namespace tandrel::servers {

namespace {

constexpr std::uint8_t kRead = 0x01;
constexpr std::uint8_t kNotify = 0x04;
constexpr std::uint8_t kWriteIndicate = 0x0A;

struct CharacteristicEntry {
  std::uint16_t uuid;
  std::uint8_t properties;
};

constexpr std::array<std::uint16_t, 3> kServices{kFitnessMachineService, kCyclingPowerService,
                                                 kCyclingSpeedCadenceService};
constexpr std::array<CharacteristicEntry, 5> kFitnessMachineChars{{{kFitnessMachineFeature, kRead},
                                                                   {kSupportedPowerRange, kRead},
                                                                   {kFitnessMachineControlPoint, kWriteIndicate},
                                                                   {kIndoorBikeData, kNotify},
                                                                   {kTrainingStatus, kRead}}};
constexpr std::array<CharacteristicEntry, 3> kCyclingPowerChars{
    {{kCyclingPowerFeature, kRead}, {kSensorLocation, kRead}, {kCyclingPowerMeasurement, kNotify}}};
constexpr std::array<CharacteristicEntry, 3> kCscChars{
    {{kCscFeature, kRead}, {kSensorLocation, kRead}, {kCscMeasurement, kNotify}}};

std::span<const CharacteristicEntry> characteristics_of(std::optional<std::uint16_t> service) {
  if (service == kFitnessMachineService) return kFitnessMachineChars;
  if (service == kCyclingPowerService) return kCyclingPowerChars;
  if (service == kCyclingSpeedCadenceService) return kCscChars;
  return {};
}

std::vector<std::uint8_t> read_value(std::optional<std::uint16_t> characteristic) {
  switch (characteristic.value_or(0)) {
    case kFitnessMachineFeature: return {0x02, 0x40, 0x00, 0x00, 0x0E, 0x20, 0x00, 0x00};
    case kSupportedPowerRange: {
      constexpr auto lo = static_cast<std::uint16_t>(kSupportedPowerMin);
      constexpr auto hi = static_cast<std::uint16_t>(kSupportedPowerMax);
      return {lo & 0xFF, lo >> 8, hi & 0xFF, hi >> 8, 0x0A, 0x00};
    }
    case kTrainingStatus: return {0x00, 0x01};
    case kCyclingPowerFeature: return {0x08, 0x00, 0x00, 0x00};
    case kSensorLocation: return {0x0D};
    case kCscFeature: return {0x02, 0x00};
    default: return {};
  }
}

FrameBytes refused(std::uint8_t id, std::uint8_t seq) { return encode_dircon_frame(id, seq, kResponseRefused, {}); }

}  // namespace

FrameBytes reply_discover_services(std::uint8_t seq) {
  std::vector<std::uint8_t> body;
  for (auto service : kServices) {
    const auto uuid = sig_uuid(service);
    body.insert(body.end(), uuid.begin(), uuid.end());
  }
  return encode_dircon_frame(kDiscoverServices, seq, kResponseSuccess, body);
}

FrameBytes reply_discover_characteristics(std::uint8_t seq, std::span<const std::uint8_t> body) {
  if (body.size() < 16) return refused(kDiscoverCharacteristics, seq);
  std::vector<std::uint8_t> reply(body.begin(), body.begin() + 16);
  for (const auto& c : characteristics_of(short_uuid_of(body.first(16)))) {
    const auto uuid = sig_uuid(c.uuid);
    reply.insert(reply.end(), uuid.begin(), uuid.end());
    reply.push_back(c.properties);
  }
  return encode_dircon_frame(kDiscoverCharacteristics, seq, kResponseSuccess, reply);
}

FrameBytes reply_read_characteristic(std::uint8_t seq, std::span<const std::uint8_t> body) {
  if (body.size() < 16) return refused(kReadCharacteristic, seq);
  std::vector<std::uint8_t> reply(body.begin(), body.begin() + 16);
  const auto value = read_value(short_uuid_of(body.first(16)));
  reply.insert(reply.end(), value.begin(), value.end());
  return encode_dircon_frame(kReadCharacteristic, seq, kResponseSuccess, reply);
}

FrameBytes zero_indoor_bike_data_notification() {
  const auto uuid = sig_uuid(kIndoorBikeData);
  const auto value = encode_indoor_bike_data(0, 0, 0.0F);
  std::vector<std::uint8_t> body(uuid.begin(), uuid.end());
  body.insert(body.end(), value.begin(), value.end());
  return encode_dircon_frame(kCharacteristicNotification, 0, kResponseSuccess, body);
}

}  // namespace tandrel::servers
