/*
 * Builds and parses DirCon frames and converts between 16-bit and 128-bit Bluetooth UUIDs.
 * Encoding goes through append, and decoding reports how many bytes a whole frame used so the
 * caller can drop them.
 */
#include "servers/dircon/dircon_frame.hpp"

#include <algorithm>

namespace tandrel::servers {

namespace {
constexpr Uuid128 kBaseUuid{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                            0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
}

void append_dircon_frame(std::vector<std::uint8_t>& out, std::uint8_t message_id, std::uint8_t seq,
                         std::uint8_t response, std::span<const std::uint8_t> body) {
  const auto length = static_cast<std::uint16_t>(body.size());
  out.reserve(out.size() + kDirconHeaderSize + body.size());
  out.insert(out.end(), {kDirconVersion, message_id, seq, response, static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(length & 0xFF)});
  out.insert(out.end(), body.begin(), body.end());
}

FrameBytes encode_dircon_frame(std::uint8_t message_id, std::uint8_t seq, std::uint8_t response,
                               std::span<const std::uint8_t> body) {
  FrameBytes out;
  append_dircon_frame(out, message_id, seq, response, body);
  return out;
}

DecodeResult decode_dircon_frame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kDirconHeaderSize) return NeedMore{};
  // The body length is big-endian: bytes 4 and 5 of 0x01 and 0x00 give 256, so the frame needs 262
  // bytes and consumed is 262.
  const std::size_t length = (static_cast<std::size_t>(bytes[4]) << 8) | bytes[5];
  // Checked before the body is waited for, so a declared 5000 is refused as soon as the 6 header
  // bytes are in.
  if (length > kDirconMaxBody) return Oversized{length};
  if (bytes.size() < kDirconHeaderSize + length) return NeedMore{};
  const auto body = bytes.subspan(kDirconHeaderSize, length);
  return Decoded{DirconFrame{bytes[1], bytes[2], {body.begin(), body.end()}}, kDirconHeaderSize + length};
}

Uuid128 sig_uuid(std::uint16_t short_uuid) {
  auto uuid = kBaseUuid;
  // The short UUID goes big-endian into bytes 2 and 3: 0x1234 sets them to 0x12 and 0x34.
  uuid[2] = static_cast<std::uint8_t>(short_uuid >> 8);
  uuid[3] = static_cast<std::uint8_t>(short_uuid & 0xFF);
  return uuid;
}

std::optional<std::uint16_t> short_uuid_of(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kBaseUuid.size()) return std::nullopt;
  if (bytes[0] != 0 || bytes[1] != 0) return std::nullopt;
  // Only the first 16 bytes are compared; bytes 2 and 3 hold the short UUID and may be anything.
  if (!std::equal(kBaseUuid.begin() + 4, kBaseUuid.end(), bytes.begin() + 4)) return std::nullopt;
  return static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]);
}

}  // namespace tandrel::servers
