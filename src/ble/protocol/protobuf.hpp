#pragma once
// The few pieces of the Protocol Buffers wire format that the Zwift-protocol trainer speaks,
// written by hand: varints, tags of wire types 0 and 2, zig-zag signed values.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tandrel::ble {

inline constexpr std::uint8_t kWireVarint = 0;
inline constexpr std::uint8_t kWireFixed64 = 1;
inline constexpr std::uint8_t kWireLengthDelimited = 2;
inline constexpr std::uint8_t kWireFixed32 = 5;

struct Varint {
  std::uint64_t value = 0;
  std::size_t length = 0;  // bytes used
  bool operator==(const Varint&) const = default;
};

// `out` is any byte container with push_back.
template <class Out>
void append_varint(Out& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

template <class Out>
void append_varint_field(Out& out, std::uint32_t field, std::uint64_t value) {
  append_varint(out, (static_cast<std::uint64_t>(field) << 3) | kWireVarint);
  append_varint(out, value);
}

// Tag (field number, wire type 0) followed by the value's varint.
std::vector<std::uint8_t> write_varint_field(std::uint32_t field, std::uint64_t value);

// Tag, then for wire type 2 the payload's length, then the payload.
std::vector<std::uint8_t> write_field(std::uint32_t field, std::uint8_t wire_type,
                                      std::span<const std::uint8_t> payload);
void append_field(std::vector<std::uint8_t>& out, std::uint32_t field, std::uint8_t wire_type,
                  std::span<const std::uint8_t> payload);

// A message small enough to live on the stack (a handful of varint fields), for building
// nested messages without allocating.
class SmallMessage {
 public:
  void push_back(std::uint8_t b) { bytes_.at(size_++) = b; }
  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }

 private:
  std::array<std::uint8_t, 64> bytes_{};
  std::size_t size_ = 0;
};

// At most ten bytes; of the tenth only bit 63 counts. Nothing when the input ends inside the
// varint or the tenth byte still announces more.
std::optional<Varint> read_varint(std::span<const std::uint8_t> bytes);

constexpr std::uint32_t zigzag_encode(std::int32_t n) {
  return (static_cast<std::uint32_t>(n) << 1) ^ static_cast<std::uint32_t>(n >> 31);
}

constexpr std::int32_t zigzag_decode(std::uint64_t u) {
  const auto low = static_cast<std::uint32_t>((u >> 1) ^ (~(u & 1) + 1));
  return static_cast<std::int32_t>(low);
}

}  // namespace tandrel::ble
