#pragma once
// Bytes written to an FTMS trainer: the Fitness Machine Control Point commands and the wheel
// circumference of the Wahoo extension characteristic. Multi-byte fields are little-endian.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace tandrel::ble {

inline constexpr std::uint8_t kFtmsOpRequestControl = 0x00;
inline constexpr std::uint8_t kFtmsOpSetTargetPower = 0x05;
inline constexpr std::uint8_t kFtmsOpSetSimulation = 0x11;
inline constexpr std::uint8_t kFtmsOpResponse = 0x80;
inline constexpr std::uint8_t kWahooOpSetWheelCircumference = 0x48;

// Result codes of a control-point response indication (80 <request op> <result>).
enum class FtmsResult : std::uint8_t {
  Success = 0x01,
  NotSupported = 0x02,
  InvalidParameter = 0x03,
  OperationFailed = 0x04,
  ControlNotPermitted = 0x05,
};

std::array<std::uint8_t, 1> encode_request_control();
std::array<std::uint8_t, 3> encode_set_target_power(std::uint16_t watts);

// Wind speed in m/s, grade in percent, crr unitless, cw in kg/m; each is scaled to its field and
// saturated (see saturating_cast).
std::array<std::uint8_t, 7> encode_simulation_params(float wind_speed, float grade, float crr, float cw);

// The wire value is tenths of a millimetre in 16 bits; a circumference above 6553 mm does not fit
// and is refused rather than wrapped into a nonsense wheel.
std::expected<std::array<std::uint8_t, 3>, std::string> encode_wheel_circumference(std::uint16_t mm);

// A control-point indication that answers `request_op`: its result code, or nothing when the
// value is no response to that op code.
std::optional<FtmsResult> parse_control_point_response(std::span<const std::uint8_t> value, std::uint8_t request_op);

// Text for a result code other than success, for the write error.
std::string describe_ftms_result(FtmsResult result);

}  // namespace tandrel::ble
