/*
 * Decides from a frame's bytes alone how the server answers. Requests that the tables can answer
 * become ready reply frames. An EnableNotifications request or a write to the Fitness Machine
 * Control Point becomes a plan for the session to finish. parse_control_point decodes the control
 * point value, and control_point_reply wraps its result.
 */
#include "servers/dircon/dircon_request.hpp"

#include "servers/dircon/dircon_replies.hpp"
#include "servers/gatt/gatt_uuids.hpp"

namespace tandrel::servers {

namespace {

// One reply frame, with no unknown id to log.
ReplyFrames one(FrameBytes frame) { return ReplyFrames{{std::move(frame)}, std::nullopt}; }

std::int16_t s16(std::span<const std::uint8_t> v, std::size_t at) {
  // Little-endian signed 16 bits: bytes 0x18 and 0xFC give 0xFC18, which is -1000.
  return static_cast<std::int16_t>(v[at] | (v[at + 1] << 8));
}

RequestPlan plan_write(const DirconFrame& frame) {
  // 17 bytes is the smallest valid write: a 16-byte UUID plus at least one value byte.
  if (frame.body.size() < 17) return one(encode_dircon_frame(kWriteCharacteristic, frame.seq, kResponseRefused, {}));
  const std::span<const std::uint8_t> body(frame.body);
  if (short_uuid_of(body.first(16)) != kFitnessMachineControlPoint) {
    // A write to any other characteristic is acknowledged with an empty success body and goes no
    // further.
    return one(encode_dircon_frame(kWriteCharacteristic, frame.seq, kResponseSuccess, {}));
  }
  return ControlPointWrite{frame.seq, {body.begin(), body.begin() + 16}, {body.begin() + 16, body.end()}};
}

}  // namespace

RequestPlan plan_request(const DirconFrame& frame) {
  switch (frame.message_id) {
    case kDiscoverServices: return one(reply_discover_services(frame.seq));
    case kDiscoverCharacteristics: return one(reply_discover_characteristics(frame.seq, frame.body));
    case kReadCharacteristic: return one(reply_read_characteristic(frame.seq, frame.body));
    case kWriteCharacteristic: return plan_write(frame);
    case kEnableNotifications:
      if (frame.body.size() < 16)
        return one(encode_dircon_frame(kEnableNotifications, frame.seq, kResponseRefused, {}));
      // The whole body is kept, including any bytes past the UUID.
      return EnableRequest{frame.seq, frame.body};
    case kDirconPing: return one(encode_dircon_frame(kDirconPing, frame.seq, kResponseSuccess, {}));
    default:
      // The refusal goes out under kUnknownMessage, and the unknown id travels along for the
      // session to log.
      return ReplyFrames{{encode_dircon_frame(kUnknownMessage, frame.seq, kResponseRefused, {})}, frame.message_id};
  }
}

FrameBytes control_point_reply(const ControlPointWrite& write, std::uint8_t result) {
  std::vector<std::uint8_t> body(write.uuid);
  // An empty value reports opcode 0.
  body.insert(body.end(), {0x80, write.value.empty() ? std::uint8_t{0} : write.value[0], result});
  return encode_dircon_frame(kWriteCharacteristic, write.seq, kResponseSuccess, body);
}

ControlPointCommand parse_control_point(std::span<const std::uint8_t> v) {
  if (v.empty()) return TooShort{};
  switch (v[0]) {
    case 0x00: return RequestControl{};
    case 0x01: return ResetCommand{};
    case 0x05:
      if (v.size() < 3) return TooShort{};
      // Bytes 1 and 2 form the signed power in watts; bytes after them are ignored.
      return TargetPower{s16(v, 1)};
    case 0x07: return StartResume{};
    case 0x08: return StopPause{};
    case 0x11:
      if (v.size() < 7) return TooShort{};
      // Wind is s16 ÷ 1000, grade is s16 ÷ 100, crr is one byte ÷ 10000 and cw is one byte ÷ 100.
      // Bytes 11 F4 01 C8 00 28 33 decode to 0.5, 2.0, 0.004 and 0.51.
      return Simulation{static_cast<float>(s16(v, 1)) / 1000.0F, static_cast<float>(s16(v, 3)) / 100.0F,
                        static_cast<float>(v[5]) / 10000.0F, static_cast<float>(v[6]) / 100.0F};
    default: return UnknownOpcode{v[0]};
  }
}

}  // namespace tandrel::servers
