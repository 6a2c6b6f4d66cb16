#pragma once
// One DirCon connection's reading and writing, each bounded in time: the first frame must be
// complete within 10 s of connecting, a frame once begun within 30 s, and a write to a peer that
// stopped reading gives up after 5 s. Accepted sockets are kept alive by TCP probes.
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
#include "servers/peer_log.hpp"

namespace tandrel::servers {

using Socket = asio::ip::tcp::socket;

inline constexpr std::chrono::seconds kFirstFrameDeadline{10};
inline constexpr std::chrono::seconds kFrameDeadline{30};
inline constexpr std::chrono::seconds kWriteDeadline{5};
// TCP keepalive: first probe after 30 s of silence, then every 10 s, the peer dead after 3 unanswered.
inline constexpr int kKeepAliveIdleSeconds = 30;
inline constexpr int kKeepAliveIntervalSeconds = 10;
inline constexpr int kKeepAliveProbes = 3;

struct EndOfStream {
  bool operator==(const EndOfStream&) const = default;
};
struct ReadError {
  std::string text;
  bool operator==(const ReadError&) const = default;
};
using ReadOutcome = std::variant<DirconFrame, EndOfStream, ReadError>;

// Reads frames through an 8192-byte buffer. Only one task reads, and it is never cancelled while
// a frame is half received; the connection's end or an error ends it. Created when the connection
// is accepted, which starts the first frame's 10 s.
class FrameReader {
 public:
  FrameReader(std::shared_ptr<Socket> socket, std::shared_ptr<runtime::Clock> clock, std::shared_ptr<PeerLog> lines);

  runtime::Task<ReadOutcome> next();

 private:
  // The earlier of the first frame's deadline and the current frame's, if any.
  std::optional<runtime::Clock::time_point> deadline() const;

  std::shared_ptr<Socket> socket_;
  std::shared_ptr<runtime::Clock> clock_;
  std::shared_ptr<PeerLog> lines_;
  FrameBuffer buffer_;
  // Until the first frame is whole; after it the reader never ends a connection for its silence
  // (the server may still give a quiet client's place to a newcomer when every place is taken).
  std::optional<runtime::Clock::time_point> first_frame_deadline_;
  std::optional<runtime::Clock::time_point> frame_deadline_;
};

// Writes all of `bytes` or fails with the connection's error text; gives up after 5 s.
runtime::Task<std::expected<void, std::string>> write_whole(Socket& socket, std::span<const std::uint8_t> bytes,
                                                            std::shared_ptr<runtime::Clock> clock);

// Sound behaviour: TCP keepalive on an accepted connection, so a peer that vanished without closing
// lets go of its place among the clients.
std::error_code enable_keepalive(Socket& socket);

// "address:port".
std::string peer_text(const asio::ip::tcp::endpoint& endpoint);

}  // namespace tandrel::servers
