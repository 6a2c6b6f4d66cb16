/*
 * Builds DirCon replies from the fixed GATT tables alone. Requests name services and
 * characteristics by 16-byte UUID. A UUID that short_uuid_of cannot map leads to an empty list or
 * an empty value, not a refusal. Only a body shorter than 16 bytes is refused.
 */
#include "servers/dircon/dircon_replies.hpp"

#include <optional>
#include <vector>

#include "servers/gatt/characteristic_values.hpp"
#include "servers/gatt/gatt_tables.hpp"
#include "servers/gatt/gatt_uuids.hpp"

namespace tandrel::servers {

namespace {

// A refusal carries an empty body.
FrameBytes refused(std::uint8_t id, std::uint8_t seq) { return encode_dircon_frame(id, seq, kResponseRefused, {}); }

// A UUID outside the base form names no service: its list is empty.
std::span<const CharacteristicEntry> characteristics_named(std::span<const std::uint8_t> uuid) {
  const auto service = short_uuid_of(uuid);
  if (!service) return {};
  return characteristics_of(*service);
}

// An unmapped UUID yields an empty value, and the read still succeeds.
std::vector<std::uint8_t> value_named(std::span<const std::uint8_t> uuid) {
  const auto characteristic = short_uuid_of(uuid);
  if (!characteristic) return {};
  return read_value(*characteristic);
}

}  // namespace

FrameBytes reply_discover_services(std::uint8_t seq) {
  std::vector<std::uint8_t> body;
  // The body is every emulated service's 16-byte UUID, placed one after another.
  for (auto service : emulated_services()) {
    const auto uuid = sig_uuid(service);
    body.insert(body.end(), uuid.begin(), uuid.end());
  }
  return encode_dircon_frame(kDiscoverServices, seq, kResponseSuccess, body);
}

FrameBytes reply_discover_characteristics(std::uint8_t seq, std::span<const std::uint8_t> body) {
  if (body.size() < 16) return refused(kDiscoverCharacteristics, seq);
  // The reply echoes the requested service UUID. After it, each characteristic adds 17 bytes: its
  // UUID and one properties byte. Body bytes past the first 16 are ignored.
  std::vector<std::uint8_t> reply(body.begin(), body.begin() + 16);
  for (const auto& c : characteristics_named(body.first(16))) {
    const auto uuid = sig_uuid(c.uuid);
    reply.insert(reply.end(), uuid.begin(), uuid.end());
    reply.push_back(c.properties);
  }
  return encode_dircon_frame(kDiscoverCharacteristics, seq, kResponseSuccess, reply);
}

FrameBytes reply_read_characteristic(std::uint8_t seq, std::span<const std::uint8_t> body) {
  if (body.size() < 16) return refused(kReadCharacteristic, seq);
  // The read reply is the echoed UUID followed by the value; for an unknown characteristic it is
  // just the UUID.
  std::vector<std::uint8_t> reply(body.begin(), body.begin() + 16);
  const auto value = value_named(body.first(16));
  reply.insert(reply.end(), value.begin(), value.end());
  return encode_dircon_frame(kReadCharacteristic, seq, kResponseSuccess, reply);
}

FrameBytes zero_indoor_bike_data_notification() {
  const auto uuid = sig_uuid(kIndoorBikeData);
  const auto value = encode_indoor_bike_data(0, 0, 0.0F);
  std::vector<std::uint8_t> body(uuid.begin(), uuid.end());
  body.insert(body.end(), value.begin(), value.end());
  // Sent as a notification with sequence 0, like the ticked notifications.
  return encode_dircon_frame(kCharacteristicNotification, 0, kResponseSuccess, body);
}

}  // namespace tandrel::servers
