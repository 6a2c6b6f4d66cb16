// libFuzzer target for what a cycling app's bytes reach first on a DirCon connection: the frame
// reader (bytes arriving in chunks of any size) and the request handling that answers each frame
// from the fixed tables or decodes its control-point value.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <variant>

#include "log/log.hpp"
#include "servers/dircon/dircon_request.hpp"
#include "servers/dircon/frame_buffer.hpp"

// The log facade without its writer: every record is filtered out before it is formatted.
namespace tandrel::log::detail {
std::atomic<int> max_level{0};
bool target_enabled(Level, std::string_view) { return false; }
void vdispatch(Level, std::string_view, fmt::string_view, fmt::format_args) {}
}  // namespace tandrel::log::detail

namespace {

using namespace tandrel::servers;

// A reply is one or more whole frames, each with version 1 and the request's sequence number.
void check_replies(const DirconFrame& request, const std::vector<FrameBytes>& frames) {
  for (const auto& f : frames) {
    auto decoded = decode_dircon_frame(f);
    auto* whole = std::get_if<Decoded>(&decoded);
    if (!whole || whole->consumed != f.size() || f[0] != kDirconVersion) std::abort();
    if (whole->frame.message_id != kCharacteristicNotification && whole->frame.seq != request.seq) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64 * 23;  // 1 to 1450 bytes a read
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  FrameBuffer buffer;
  for (std::size_t at = 0; at < stream.size();) {
    auto space = buffer.space();
    if (space.empty()) std::abort();  // a whole frame always fits
    const auto n = std::min({chunk, space.size(), stream.size() - at});
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, space.begin());
    buffer.filled(n);
    at += n;
    for (;;) {
      auto next = buffer.next();
      if (std::holds_alternative<Oversized>(next)) return 0;  // the connection ends here
      auto* whole = std::get_if<Decoded>(&next);
      if (!whole) break;
      if (whole->frame.body.size() > kDirconMaxBody) std::abort();
      auto plan = plan_request(whole->frame);
      if (auto* replies = std::get_if<ReplyFrames>(&plan)) {
        check_replies(whole->frame, replies->frames);
      } else if (auto* enable = std::get_if<EnableRequest>(&plan)) {
        if (enable->body.size() < 16) std::abort();
      } else {
        const auto& write = std::get<ControlPointWrite>(plan);
        if (write.uuid.size() != 16 || write.value.empty()) std::abort();
        (void)parse_control_point(write.value);
        check_replies(whole->frame, {control_point_reply(write, 0x01)});
      }
    }
  }
  return 0;
}
