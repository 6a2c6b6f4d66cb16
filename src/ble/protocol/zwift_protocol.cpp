/*
 * Encodes trainer commands as the two-byte prefix followed by protocol-buffer fields, and decodes
 * riding-data notifications into telemetry samples. The nested simulation and rider-and-gear
 * messages are built in SmallMessage buffers on the stack, then embedded as length-delimited
 * fields. On input, riding_data_payload strips the type bytes before decode_riding_data walks the
 * fields.
 */
#include "ble/protocol/zwift_protocol.hpp"

#include <algorithm>
#include <cmath>

#include "ble/protocol/protobuf.hpp"
#include "util/saturating_cast.hpp"

namespace tandrel::ble {

namespace {

constexpr std::uint32_t kFieldTargetPower = 3;
constexpr std::uint32_t kFieldSimulation = 4;
constexpr std::uint32_t kFieldRiderAndGear = 5;

constexpr std::int32_t kMaxPowerWatts = 3000;
constexpr std::int32_t kMaxCadenceRpm = 250;
constexpr float kMaxSpeedKmh = 200.0F;

std::vector<std::uint8_t> command_prefix() {
  std::vector<std::uint8_t> out(kZwiftCommandPrefix.begin(), kZwiftCommandPrefix.end());
  out.reserve(40);
  return out;
}

SmallMessage rider_and_gear_message(std::optional<std::uint32_t> gear_ratio, float rider_weight_kg) {
  SmallMessage msg;
  // Weight is sent in hundredths of a kilogram, so 75 kg becomes 7500 in field 1. The gear ratio,
  // when given, goes in field 2, before the constant in field 3.
  append_varint_field(msg, 1, util::saturating_cast<std::uint64_t>(rider_weight_kg * 100.0F));
  if (gear_ratio) append_varint_field(msg, 2, *gear_ratio);
  append_varint_field(msg, 3, kZwiftGearMessageConstant);
  return msg;
}

}  // namespace

std::vector<std::uint8_t> encode_target_power(std::uint16_t watts) {
  auto out = command_prefix();
  // The watts are zig-zag encoded, so 200 W becomes 400 and the command reads 00 04 18 90 03.
  append_varint_field(out, kFieldTargetPower, zigzag_encode(watts));
  return out;
}

std::vector<std::uint8_t> encode_trainer_command(float wind_speed, float grade, float crr, float cw,
                                                 std::optional<std::uint32_t> gear_ratio, float rider_weight_kg) {
  SmallMessage sim;
  // Wind and grade are signed and zig-zag encoded, in thousandths of m/s and hundredths of a
  // percent: a grade of -1.0 becomes -100, then 199.
  append_varint_field(sim, 1, zigzag_encode(util::saturating_cast<std::int32_t>(wind_speed * 1000.0F)));
  append_varint_field(sim, 2, zigzag_encode(util::saturating_cast<std::int32_t>(grade * 100.0F)));
  append_varint_field(sim, 3, util::saturating_cast<std::uint64_t>(crr * 10000.0F));
  append_varint_field(sim, 4, util::saturating_cast<std::uint64_t>(cw * 100.0F));
  auto out = command_prefix();
  append_field(out, kFieldSimulation, kWireLengthDelimited, sim.bytes());
  append_field(out, kFieldRiderAndGear, kWireLengthDelimited,
               rider_and_gear_message(gear_ratio, rider_weight_kg).bytes());
  return out;
}

std::vector<std::uint8_t> encode_gear_ratio(std::uint32_t gear_ratio, float rider_weight_kg) {
  auto out = command_prefix();
  append_field(out, kFieldRiderAndGear, kWireLengthDelimited,
               rider_and_gear_message(gear_ratio, rider_weight_kg).bytes());
  return out;
}

std::optional<ble::TelemetrySample> decode_riding_data(std::span<const std::uint8_t> message) {
  std::int32_t power = 0;
  std::int32_t cadence = 0;
  float speed = 0.0F;
  std::size_t pos = 0;
  const std::size_t len = message.size();

  // Every skip is compared against what is left before the position moves, so a hostile length
  // can neither wrap the position nor read past the end.
  while (pos < len) {
    // Each field starts with a tag varint; a tag cut short by the end makes the whole message
    // malformed.
    const auto tag = read_varint(message.subspan(pos));
    if (!tag) return std::nullopt;
    const auto wire_type = static_cast<std::uint8_t>(tag->value & 0x07);
    const std::uint64_t field = tag->value >> 3;
    if (wire_type > kWireFixed32) return std::nullopt;
    pos += tag->length;

    if (wire_type == kWireVarint) {
      const auto v = read_varint(message.subspan(pos));
      if (!v) return std::nullopt;
      pos += v->length;
      // Every varint field is read as zig-zag signed, unknown field numbers are skipped, and a
      // repeated field overwrites the earlier value. Power and cadence arrive in tenths: 2500
      // gives 250 W.
      const std::int32_t n = zigzag_decode(v->value);
      if (field == 1) power = n / 10;
      if (field == 2) cadence = n / 10;
      // Speed arrives in mm/s: 8333 gives 8.333 m/s, and times 3.6 that is about 30 km/h.
      if (field == 3) speed = static_cast<float>(n) / 1000.0F * 3.6F;
    } else if (wire_type == kWireFixed64) {
      // A fixed or length-delimited field that runs past the end stops the walk but keeps the
      // values read so far.
      if (len - pos < 8) break;
      pos += 8;
    } else if (wire_type == kWireLengthDelimited) {
      const auto n = read_varint(message.subspan(pos));
      if (!n) return std::nullopt;
      pos += n->length;
      if (n->value > len - pos) break;
      pos += static_cast<std::size_t>(n->value);
    } else if (wire_type == kWireFixed32) {
      if (len - pos < 4) break;
      pos += 4;
    } else {
      return std::nullopt;  // groups (3, 4) are not part of these messages
    }
  }

  if (!std::isfinite(speed)) speed = 0.0F;
  ble::TelemetrySample sample;
  // Negative readings clamp to zero, and the upper limits equal those of the FTMS parser. An empty
  // message yields an all-zero sample.
  sample.speed_kmh = std::clamp(speed, 0.0F, kMaxSpeedKmh);
  sample.power_watts = static_cast<std::uint16_t>(std::clamp(power, 0, kMaxPowerWatts));
  sample.cadence_rpm = static_cast<std::uint16_t>(std::clamp(cadence, 0, kMaxCadenceRpm));
  return sample;
}

std::optional<std::span<const std::uint8_t>> riding_data_payload(std::span<const std::uint8_t> value) {
  // Two bytes are required even for the one-byte form, so a lone type byte with an empty message
  // yields nothing.
  if (value.size() < 2) return std::nullopt;
  // The type is the first byte, or the second after a zero byte; the protocol-buffer message
  // follows the type byte directly.
  if (value[0] != 0) {
    if (value[0] != kZwiftRidingDataType) return std::nullopt;
    return value.subspan(1);
  }
  if (value[1] != kZwiftRidingDataType) return std::nullopt;
  return value.subspan(2);
}

}  // namespace tandrel::ble
