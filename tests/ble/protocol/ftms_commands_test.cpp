/*
 * Checks the byte encoders for FTMS control-point commands and the parser for control-point
 * responses against fixed byte strings. Each command is an op code followed by little-endian
 * fields; the tests pin how each field is scaled, truncated and clamped, and which responses count
 * as answering a request.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ble/protocol/ftms_commands.hpp"
#include "ble/support/bytes.hpp"

namespace tandrel::ble {
namespace {

using testing::to_hex;

TEST(FtmsCommands, RequestControlIsTheSingleOpCode) { EXPECT_EQ(to_hex(encode_request_control()), "00"); }

TEST(FtmsCommands, TargetPowerIsOpCodeAndLittleEndianWatts) {
  struct Case {
    std::uint16_t watts;
    const char* bytes;
  };
  // 250 W is 0xFA, written low byte first after op code 05; 65535 fills both bytes.
  for (const auto& c : {Case{250, "05 FA 00"}, Case{0, "05 00 00"}, Case{65535, "05 FF FF"}, Case{300, "05 2C 01"}}) {
    EXPECT_EQ(to_hex(encode_set_target_power(c.watts)), c.bytes) << c.watts;
  }
}

TEST(FtmsCommands, SimulationParametersScaleTruncateAndSaturate) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float wind, grade, crr, cw;
    const char* bytes;
  };
  // Wind is in thousandths (1.5 gives 1500, DC 05), grade in hundredths (2.5 gives 250, FA 00),
  // crr in ten-thousandths (0.004 gives 40) and cw in hundredths (0.51 gives 51). Values too large
  // for a field saturate, negatives in the unsigned crr and cw fields become 0, and NaN becomes 0.
  const Case cases[] = {
      {0.0F, 2.5F, 0.004F, 0.51F, "11 00 00 FA 00 28 33"},
      {1.5F, -3.0F, 0.005F, 0.6F, "11 DC 05 D4 FE 32 3C"},
      // captured from a real session: grade -1.63 %
      {0.0F, -1.63F, 0.0040F, 0.51F, "11 00 00 5D FF 28 33"},
      {0.0F, 400.0F, 0.004F, 0.51F, "11 00 00 FF 7F 28 33"},
      {0.0F, -400.0F, 0.004F, 0.51F, "11 00 00 00 80 28 33"},
      {0.0F, 1.239F, 0.004F, 0.51F, "11 00 00 7B 00 28 33"},  // truncated, not rounded
      {0.0F, 0.0F, -0.004F, -0.51F, "11 00 00 00 00 00 00"},
      {0.0F, 0.0F, 0.004F, 3.0F, "11 00 00 00 00 28 FF"},
      {40.0F, 0.0F, 0.1F, 0.0F, "11 FF 7F 00 00 FF 00"},
      {kNan, kNan, kNan, kNan, "11 00 00 00 00 00 00"},
      {-INFINITY, INFINITY, INFINITY, -INFINITY, "11 00 80 FF 7F FF 00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_hex(encode_simulation_params(c.wind, c.grade, c.crr, c.cw)), c.bytes)
        << c.wind << " " << c.grade << " " << c.crr << " " << c.cw;
  }
}

TEST(FtmsCommands, WheelCircumferenceIsTenthsOfAMillimetre) {
  struct Case {
    std::uint16_t mm;
    const char* bytes;
  };
  // 2096 mm is 20960 tenths, 0x51E0, written E0 51; 6553 mm gives 65530, the largest
  // whole-millimetre value that fits in 16 bits.
  for (const auto& c : {Case{2096, "48 E0 51"}, Case{0, "48 00 00"}, Case{6553, "48 FA FF"}, Case{2375, "48 C6 5C"}}) {
    const auto encoded = encode_wheel_circumference(c.mm);
    ASSERT_TRUE(encoded.has_value()) << c.mm;
    EXPECT_EQ(to_hex(*encoded), c.bytes) << c.mm;
  }
}

TEST(FtmsCommands, WheelCircumferenceThatDoesNotFitIsRefusedNotWrapped) {
  // From 6554 mm the tenths pass 65535, so encoding returns an error naming the value instead of
  // wrapping.
  for (const std::uint16_t mm : {6554, 10000, 65535}) {
    const auto encoded = encode_wheel_circumference(mm);
    ASSERT_FALSE(encoded.has_value()) << mm;
    EXPECT_NE(encoded.error().find(std::to_string(mm)), std::string::npos) << encoded.error();
  }
}

TEST(FtmsCommands, ControlPointResponseMatchesOnlyItsRequest) {
  using testing::hex;
  struct Case {
    const char* value;
    std::uint8_t op;
    std::optional<FtmsResult> result;
  };
  // A match needs 80 first, the request's op code echoed and a result code; trailing bytes are
  // accepted, while a short or empty value matches nothing.
  const Case cases[] = {
      {"80 05 01", 0x05, FtmsResult::Success},
      {"80 11 05", 0x11, FtmsResult::ControlNotPermitted},
      {"80 00 04 FF", 0x00, FtmsResult::OperationFailed},
      {"80 05 01", 0x11, std::nullopt},  // answers another request
      {"05 05 01", 0x05, std::nullopt},  // no response op code
      {"80 05", 0x05, std::nullopt},     // truncated
      {"", 0x05, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_control_point_response(hex(c.value), c.op), c.result) << c.value;
  }
}

}  // namespace
}  // namespace tandrel::ble
