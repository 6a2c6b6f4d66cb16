#pragma once
// The read side of one connection: an 8192-byte buffer that frames are cut from. A frame only
// partly received stays in it until the rest arrives, so no wait ever loses half a frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "servers/dircon/dircon_frame.hpp"

namespace tandrel::servers {

class FrameBuffer {
 public:
  static constexpr std::size_t kCapacity = 8192;

  // The next whole frame, the need for more bytes, or an oversized header.
  DecodeResult next();
  // Room for the next read, after moving what is pending to the front.
  std::span<std::uint8_t> space();
  void filled(std::size_t count) { end_ += count; }
  // Bytes received that belong to the frame not yet complete.
  std::size_t pending() const { return end_ - begin_; }

 private:
  std::array<std::uint8_t, kCapacity> bytes_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace tandrel::servers
