/*
 * Frames are cut from the front of a fixed array while reads append at the back, and [begin_,
 * end_) holds the bytes not yet decoded.
 */
#include "servers/dircon/frame_buffer.hpp"

#include <cstring>
#include <variant>

namespace tandrel::servers {

DecodeResult FrameBuffer::next() {
  auto result = decode_dircon_frame(std::span<const std::uint8_t>(bytes_.data() + begin_, end_ - begin_));
  if (auto* decoded = std::get_if<Decoded>(&result)) {
    begin_ += decoded->consumed;
    // Once everything is consumed, both indices reset, so the next space() has nothing to move.
    if (begin_ == end_) begin_ = end_ = 0;
  }
  return result;
}

std::span<std::uint8_t> FrameBuffer::space() {
  if (begin_ > 0) {
    std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  return std::span<std::uint8_t>(bytes_.data() + end_, kCapacity - end_);
}

}  // namespace tandrel::servers
