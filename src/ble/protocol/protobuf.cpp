/*
 * Builds Protocol Buffers fields into byte vectors and decodes one varint. The vector-returning
 * writers wrap the append forms, so a caller can either start a fresh buffer or extend one that
 * already holds a prefix.
 */
#include "ble/protocol/protobuf.hpp"

namespace tandrel::ble {

namespace {
constexpr std::size_t kMaxVarintBytes = 10;
}

std::vector<std::uint8_t> write_varint_field(std::uint32_t field, std::uint64_t value) {
  std::vector<std::uint8_t> out;
  append_varint_field(out, field, value);
  return out;
}

void append_field(std::vector<std::uint8_t>& out, std::uint32_t field, std::uint8_t wire_type,
                  std::span<const std::uint8_t> payload) {
  // Field 3 with wire type 0 gives tag 24, the single byte 0x18.
  append_varint(out, (static_cast<std::uint64_t>(field) << 3) | (wire_type & 0x07));
  // Only wire type 2 gets a length; other payloads are appended as given.
  if (wire_type == kWireLengthDelimited) append_varint(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<std::uint8_t> write_field(std::uint32_t field, std::uint8_t wire_type,
                                      std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  append_field(out, field, wire_type, payload);
  return out;
}

std::optional<Varint> read_varint(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size() && i < kMaxVarintBytes; ++i) {
    const std::uint8_t b = bytes[i];
    if (i == kMaxVarintBytes - 1) {
      if (b & 0x80) return std::nullopt;
      value |= static_cast<std::uint64_t>(b & 0x01) << 63;
      return Varint{value, i + 1};
    }
    // Low groups come first: 0xAC 0x02 gives 0x2C | 2<<7 = 300, with length 2.
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return Varint{value, i + 1};
  }
  return std::nullopt;
}

}  // namespace tandrel::ble
