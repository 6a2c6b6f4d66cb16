#pragma once
// What a request asks for, decided from its bytes alone: the reply frames when they follow from
// the fixed tables, or the step that needs the client's state, the gears or the trainer.
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "servers/dircon/dircon_frame.hpp"

namespace tandrel::servers {

// Reply frames ready to send.
struct ReplyFrames {
  std::vector<FrameBytes> frames;
  // Set for a message id the server does not know, which the session logs.
  std::optional<std::uint8_t> unknown_id;
};
// EnableNotifications with a body of at least 16 bytes.
struct EnableRequest {
  std::uint8_t seq = 0;
  std::vector<std::uint8_t> body;
};
// A write to the Fitness Machine Control Point: the UUID as received and the value after it.
struct ControlPointWrite {
  std::uint8_t seq = 0;
  std::vector<std::uint8_t> uuid;
  std::vector<std::uint8_t> value;
};
using RequestPlan = std::variant<ReplyFrames, EnableRequest, ControlPointWrite>;

RequestPlan plan_request(const DirconFrame& frame);

// The write reply that carries the control point's response 0x80, opcode, result.
FrameBytes control_point_reply(const ControlPointWrite& write, std::uint8_t result);

// A control-point value decoded; too short or unknown opcodes answer "not supported".
struct RequestControl {};
struct ResetCommand {};
struct TargetPower {
  std::int16_t watts = 0;
};
struct StartResume {};
struct StopPause {};
struct Simulation {
  float wind_speed = 0.0F;
  float grade = 0.0F;
  float crr = 0.0F;
  float cw = 0.0F;
};
struct TooShort {};
struct UnknownOpcode {
  std::uint8_t opcode = 0;
};
using ControlPointCommand = std::variant<RequestControl, ResetCommand, TargetPower, StartResume, StopPause, Simulation,
                                         TooShort, UnknownOpcode>;

ControlPointCommand parse_control_point(std::span<const std::uint8_t> value);

}  // namespace tandrel::servers
