/*
 * Checks the byte encoding of outgoing trainer commands and the decoding of the riding data the
 * trainer reports. Each command starts with the bytes 00 04 and carries protobuf fields. Incoming
 * data is first cut from its notification by riding_data_payload. decode_riding_data then reads it
 * into a TelemetrySample whose readings are limited to fixed ranges.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ble/protocol/zwift_protocol.hpp"
#include "ble/support/bytes.hpp"

namespace tandrel::ble {
namespace {

using ble::TelemetrySample;
using testing::hex;
using testing::to_hex;

TEST(ZwiftProtocol, HandshakeBytes) {
  EXPECT_EQ(to_hex(kZwiftHandshake1), "52 69 64 65 4F 6E 01 02");
  EXPECT_EQ(to_hex(kZwiftHandshake2), "00 00 08 00");
}

TEST(ZwiftProtocol, TargetPowerIsFieldThreeWithDoubledWatts) {
  struct Case {
    std::uint16_t watts;
    const char* bytes;
  };
  // The watts are doubled before writing: 200 becomes 400, the varint 90 03 under tag 18, and
  // 65535 becomes 131070, which is FE FF 07.
  for (const auto& c : {Case{200, "00 04 18 90 03"}, Case{0, "00 04 18 00"}, Case{65535, "00 04 18 FE FF 07"}}) {
    EXPECT_EQ(to_hex(encode_target_power(c.watts)), c.bytes) << c.watts;
  }
}

TEST(ZwiftProtocol, TrainerCommandCarriesSimulationAndRiderMessages) {
  // A NaN input is written as 0 in every field, as the fourth row shows, while a ratio of 0 is
  // still sent in field 2.
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float wind, grade, crr, cw;
    std::optional<std::uint32_t> ratio;
    float weight;
    const char* bytes;
  };
  // Field 4 holds wind ×1000 and grade ×100, both zig-zagged, so 2.5 is 250, then 500, which is F4
  // 03. It also holds crr ×10000 (0.004 → 40) and cw ×100 (0.51 → 51). Field 5 holds weight ×100,
  // so 75 is 7500 (CC 3A), plus the ratio in field 2 when one is given.
  const Case cases[] = {
      {0.0F, 2.5F, 0.004F, 0.51F, std::nullopt, 75.0F,
       "00 04 22 09 08 00 10 F4 03 18 28 20 33 2A 06 08 CC 3A 18 84 07"},
      {0.0F, -2.5F, 0.004F, 0.51F, 27500, 75.0F,
       "00 04 22 09 08 00 10 F3 03 18 28 20 33 2A 0A 08 CC 3A 10 EC D6 01 18 84 07"},
      // negative wind, zig-zag; negative coefficients saturate at 0
      {-1.5F, 0.0F, -1.0F, -1.0F, std::nullopt, 0.0F, "00 04 22 09 08 B7 17 10 00 18 00 20 00 2A 05 08 00 18 84 07"},
      {kNan, kNan, kNan, kNan, 0, kNan, "00 04 22 08 08 00 10 00 18 00 20 00 2A 07 08 00 10 00 18 84 07"},
      // beyond the signed 32-bit range
      {3e7F, -3e7F, 0.0F, 0.0F, std::nullopt, 75.0F,
       "00 04 22 10 08 FE FF FF FF 0F 10 FF FF FF FF 0F 18 00 20 00 2A 06 08 CC 3A 18 84 07"},
  };
  // Out-of-range inputs saturate at the signed 32-bit limits before zig-zag. Wind 3e7 gives FE FF
  // FF FF 0F, the code of the largest int32, and grade -3e7 gives FF FF FF FF 0F, the code of the
  // smallest.
  for (const auto& c : cases) {
    EXPECT_EQ(to_hex(encode_trainer_command(c.wind, c.grade, c.crr, c.cw, c.ratio, c.weight)), c.bytes) << c.bytes;
  }
}

TEST(ZwiftProtocol, GearRatioAloneIsTheRiderMessage) {
  EXPECT_EQ(to_hex(encode_gear_ratio(27500, 75.0F)), "00 04 2A 0A 08 CC 3A 10 EC D6 01 18 84 07");
  EXPECT_EQ(to_hex(encode_gear_ratio(20000, 82.5F)), "00 04 2A 0A 08 BA 40 10 A0 9C 01 18 84 07");
}

TelemetrySample sample(float speed, std::uint16_t power, std::uint16_t cadence) {
  return TelemetrySample{speed, power, cadence, std::nullopt};
}

TEST(ZwiftProtocol, RidingDataDecodesAndLimitsReadings) {
  struct Case {
    const char* message;
    TelemetrySample expected;
  };
  // Field 1 is power in tenths of a watt, field 2 cadence in tenths and field 3 speed in mm/s,
  // each zig-zagged. For example 88 27 is 5000, then 2500 tenths, then 250 W. Power is held to
  // 0–3000, cadence to 0–250 and speed to 0–200 km/h.
  const Case cases[] = {
      {"", sample(0.0F, 0, 0)},
      {"08 88 27 10 88 0E 18 9A 82 01", sample(8333 / 1000.0F * 3.6F, 250, 90)},
      {"08 63", sample(0.0F, 0, 0)},           // -50 tenths of a watt
      {"08 80 F1 04", sample(0.0F, 3000, 0)},  // 40000
      {"10 92 0E", sample(0.0F, 0, 90)},       // 905
      {"10 F0 2E", sample(0.0F, 0, 250)},      // 3000
      {"18 CF 0F", sample(0.0F, 0, 0)},        // negative speed
      {"18 C0 9A 0C", sample(200.0F, 0, 0)},   // 100000 mm/s
      {"08 88 27 08 64", sample(0.0F, 5, 0)},  // a later field replaces the earlier one
      // other fields of every skippable wire type, then power
      {"20 05 29 01 02 03 04 05 06 07 08 32 02 AA BB 3D 01 02 03 04 08 88 27", sample(0.0F, 250, 0)},
      // a huge field number is just another field
      {"F8 FF FF FF FF FF FF FF FF 01 05 08 88 27", sample(0.0F, 250, 0)},
      // skips that run past the end end the message
      {"08 88 27 32 05 AA", sample(0.0F, 250, 0)},
      {"08 88 27 29 01 02", sample(0.0F, 250, 0)},
      {"08 88 27 3D 01", sample(0.0F, 250, 0)},
      {"32 FF FF FF FF FF FF FF FF FF 01 08 88 27", sample(0.0F, 0, 0)},
      {"32 FF FF FF FF 0F 08 88 27", sample(0.0F, 0, 0)},
  };
  // Unknown fields of wire types 0, 1, 2 and 5 are skipped. A skip that runs past the end stops
  // reading but keeps fields already read, so a field placed after such a skip is lost.
  for (const auto& c : cases) EXPECT_EQ(decode_riding_data(hex(c.message)), c.expected) << c.message;
}

TEST(ZwiftProtocol, MalformedRidingDataYieldsNothing) {
  for (const char* message : {
           "1B", "08 88 27 1C", "0E 00", "0F 00",  // wire types 3, 4, 6, 7
           "08",                                   // tag without its value
           "08 FF",                                // ends inside a varint
           "FF",                                   // ends inside a tag
           "08 FF FF FF FF FF FF FF FF FF FF 01",  // tenth byte announces more
           "32 FF",                                // length cut short
       }) {
    // A tag or value cut off inside its varint, a length cut short, or wire type 3, 4, 6 or 7
    // makes the whole message yield nothing.
    EXPECT_EQ(decode_riding_data(hex(message)), std::nullopt) << message;
  }
}

TEST(ZwiftProtocol, RidingDataPayloadFollowsTheMessageType) {
  struct Case {
    const char* value;
    std::optional<const char*> payload;
  };
  const Case cases[] = {
      {"00 03 08 88 27", "08 88 27"},
      {"00 03", ""},
      {"03 08 88 27", "08 88 27"},  // type in byte 0: the message follows it directly
      {"03", std::nullopt},         // shorter than two bytes
      {"00 02 08 88 27", std::nullopt},
      {"02 03 08", std::nullopt},
      {"", std::nullopt},
  };
  // The type 03 may sit in byte 1 after a 00, or directly in byte 0; any other leading bytes, or
  // fewer than two bytes, give no payload.
  for (const auto& c : cases) {
    const auto value = hex(c.value);
    const auto payload = riding_data_payload(value);
    ASSERT_EQ(payload.has_value(), c.payload.has_value()) << c.value;
    if (payload) {
      EXPECT_EQ(to_hex(*payload), *c.payload) << c.value;
    }
  }
}

}  // namespace
}  // namespace tandrel::ble
