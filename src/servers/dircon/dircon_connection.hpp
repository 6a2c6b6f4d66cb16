#pragma once
// One DirCon connection's reading and writing, each bounded in time: a frame once begun must be
// complete within 30 s, and a write to a peer that stopped reading gives up after 5 s.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include <asio/ip/tcp.hpp>

#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "servers/dircon/frame_buffer.hpp"

namespace tandrel::servers {

using Socket = asio::ip::tcp::socket;

inline constexpr std::chrono::seconds kFrameDeadline{30};
inline constexpr std::chrono::seconds kWriteDeadline{5};

struct EndOfStream {
  bool operator==(const EndOfStream&) const = default;
};
struct ReadError {
  std::string text;
  bool operator==(const ReadError&) const = default;
};
using ReadOutcome = std::variant<DirconFrame, EndOfStream, ReadError>;

// Reads frames through an 8192-byte buffer. Only one task reads, and it is never cancelled while
// a frame is half received; the connection's end or an error ends it.
class FrameReader {
 public:
  FrameReader(std::shared_ptr<Socket> socket, std::shared_ptr<runtime::Clock> clock)
      : socket_(std::move(socket)), clock_(std::move(clock)) {}

  runtime::Task<ReadOutcome> next();

 private:
  std::shared_ptr<Socket> socket_;
  std::shared_ptr<runtime::Clock> clock_;
  FrameBuffer buffer_;
  std::optional<runtime::Clock::time_point> frame_deadline_;
};

// Writes all of `bytes` or fails with the connection's error text; gives up after 5 s.
runtime::Task<std::expected<void, std::string>> write_whole(Socket& socket, std::span<const std::uint8_t> bytes,
                                                            std::shared_ptr<runtime::Clock> clock);

// "address:port".
std::string peer_text(const asio::ip::tcp::endpoint& endpoint);

}  // namespace tandrel::servers
