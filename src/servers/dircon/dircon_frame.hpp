#pragma once
// DirCon frames: a 6-byte header (version, message id, sequence number, response code, body
// length big-endian) followed by the body. Both directions use the same layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace tandrel::servers {

inline constexpr std::size_t kDirconHeaderSize = 6;
inline constexpr std::size_t kDirconMaxBody = 4096;
inline constexpr std::uint8_t kDirconVersion = 1;

enum DirconMessage : std::uint8_t {
  kDiscoverServices = 0x01,
  kDiscoverCharacteristics = 0x02,
  kReadCharacteristic = 0x03,
  kWriteCharacteristic = 0x04,
  kEnableNotifications = 0x05,
  kCharacteristicNotification = 0x06,
  kDirconPing = 0x07,  // answered with an empty success reply
  kUnknownMessage = 0xFF,
};

inline constexpr std::uint8_t kResponseSuccess = 0;
inline constexpr std::uint8_t kResponseRefused = 1;

// A received request; the version and response code of its header are not kept.
struct DirconFrame {
  std::uint8_t message_id = 0;
  std::uint8_t seq = 0;
  std::vector<std::uint8_t> body;
  bool operator==(const DirconFrame&) const = default;
};

// One or more whole frames as they are written to a connection.
using FrameBytes = std::vector<std::uint8_t>;

// One whole frame as sent: header with version 1, then the body.
FrameBytes encode_dircon_frame(std::uint8_t message_id, std::uint8_t seq, std::uint8_t response,
                               std::span<const std::uint8_t> body);
// Appends the same to `out`, for buffers holding several frames.
void append_dircon_frame(std::vector<std::uint8_t>& out, std::uint8_t message_id, std::uint8_t seq,
                         std::uint8_t response, std::span<const std::uint8_t> body);

// Decoding from bytes already received.
struct NeedMore {};
struct Decoded {
  DirconFrame frame;
  std::size_t consumed = 0;
};
struct Oversized {
  std::size_t length = 0;
};
using DecodeResult = std::variant<NeedMore, Decoded, Oversized>;

// Looks at the start of `bytes`: a whole frame, the need for more bytes, or a body length above
// 4096 (refused before any body byte is needed).
DecodeResult decode_dircon_frame(std::span<const std::uint8_t> bytes);

// 16-bit Bluetooth SIG UUIDs travel as the 128-bit base form 0000xxxx-0000-1000-8000-00805F9B34FB,
// network byte order.
using Uuid128 = std::array<std::uint8_t, 16>;
Uuid128 sig_uuid(std::uint16_t short_uuid);
// The short UUID when the 16 bytes are exactly the base form of one.
std::optional<std::uint16_t> short_uuid_of(std::span<const std::uint8_t> bytes);

}  // namespace tandrel::servers
