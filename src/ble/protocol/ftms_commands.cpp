/*
 * Builds FTMS control-point and Wahoo wheel-circumference commands as fixed byte arrays, with the
 * op code first and fields split into low and high bytes by lo and hi. It also reads the result
 * code from a control-point response.
 */
#include "ble/protocol/ftms_commands.hpp"

#include <fmt/format.h>

#include "util/saturating_cast.hpp"

namespace tandrel::ble {

namespace {

std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

}  // namespace

std::array<std::uint8_t, 1> encode_request_control() { return {kFtmsOpRequestControl}; }

std::array<std::uint8_t, 3> encode_set_target_power(std::uint16_t watts) {
  return {kFtmsOpSetTargetPower, lo(watts), hi(watts)};
}

std::array<std::uint8_t, 7> encode_simulation_params(float wind_speed, float grade, float crr, float cw) {
  // Signed values are saturated to int16 and sent as their two's-complement bits. A grade of -2.5
  // % gives -250, which is 0xFF06 and is written as 06 FF.
  const auto wind = static_cast<std::uint16_t>(util::saturating_cast<std::int16_t>(wind_speed * 1000.0F));
  const auto grade_field = static_cast<std::uint16_t>(util::saturating_cast<std::int16_t>(grade * 100.0F));
  return {kFtmsOpSetSimulation,
          lo(wind),
          hi(wind),
          lo(grade_field),
          hi(grade_field),
          util::saturating_cast<std::uint8_t>(crr * 10000.0F),
          util::saturating_cast<std::uint8_t>(cw * 100.0F)};
}

std::expected<std::array<std::uint8_t, 3>, std::string> encode_wheel_circumference(std::uint16_t mm) {
  // 6553 is the largest millimetre count whose tenths still fit in 16 bits. For example, 2105 mm
  // becomes 21050, which is 0x523A and is written as 3A 52.
  constexpr std::uint16_t kLargest = 0xFFFF / 10;
  if (mm > kLargest) {
    return std::unexpected(fmt::format("wheel circumference {} mm exceeds the largest value of {} mm", mm, kLargest));
  }
  const auto wire = static_cast<std::uint16_t>(mm * 10);
  return std::array<std::uint8_t, 3>{kWahooOpSetWheelCircumference, lo(wire), hi(wire)};
}

std::optional<FtmsResult> parse_control_point_response(std::span<const std::uint8_t> value, std::uint8_t request_op) {
  // Values shorter than three bytes, other indications and answers to a different op code all give
  // nothing.
  if (value.size() < 3 || value[0] != kFtmsOpResponse || value[1] != request_op) return std::nullopt;
  return static_cast<FtmsResult>(value[2]);
}

std::string describe_ftms_result(FtmsResult result) {
  switch (result) {
    case FtmsResult::Success: return "success";
    case FtmsResult::NotSupported: return "op code not supported";
    case FtmsResult::InvalidParameter: return "invalid parameter";
    case FtmsResult::OperationFailed: return "operation failed";
    case FtmsResult::ControlNotPermitted: return "control not permitted";
  }
  // Reached for a code outside the enum; for example, 0x07 gives "result code 0x07".
  return fmt::format("result code 0x{:02X}", static_cast<unsigned>(result));
}

}  // namespace tandrel::ble
