/*
 * Bounds each socket operation of a DirCon connection in time by racing it against the clock in
 * before. FrameReader decodes frames from what it has buffered, reads more only when no whole
 * frame is there, and keeps two deadlines: one set at construction for the first frame, one
 * started when a frame's first bytes are buffered. write_whole tries a direct write and times only
 * what is left.
 */
#include "servers/dircon/dircon_connection.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/cancellation_condition.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace tandrel::servers {

namespace {

constexpr auto kTarget = "tandrel_app_lib::servers::dircon";

using IoResult = std::pair<std::error_code, std::size_t>;

runtime::Task<IoResult> read_some(Socket& socket, std::span<std::uint8_t> into) {
  auto [error, count] = co_await socket.async_read_some(asio::buffer(into.data(), into.size()),
                                                        asio::experimental::as_tuple(asio::use_awaitable));
  co_return IoResult{error, count};
}

runtime::Task<IoResult> write_all(Socket& socket, std::span<const std::uint8_t> bytes) {
  auto [error, count] = co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()),
                                                   asio::experimental::as_tuple(asio::use_awaitable));
  co_return IoResult{error, count};
}

// The operation's result, or nothing when the deadline came first (the operation is then
// cancelled; the caller drops the connection).
runtime::Task<std::optional<IoResult>> before(runtime::Clock& clock, runtime::Clock::time_point deadline,
                                              runtime::Task<IoResult> operation) {
  // Both branches run on this coroutine's executor; wait_for_one cancels the other as soon as
  // either completes.
  auto executor = co_await asio::this_coro::executor;
  auto [order, op_error, result, timer_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, std::move(operation), asio::experimental::deferred),
          asio::co_spawn(executor, clock.sleep_until(deadline), asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)timer_error;
  // order[0] is the index of the first to finish: 0 means the operation beat the timer, and its
  // exception, if any, is rethrown; the timer's outcome is ignored.
  if (order[0] == 0) {
    if (op_error) std::rethrow_exception(op_error);
    co_return result;
  }
  co_return std::nullopt;
}

}  // namespace

FrameReader::FrameReader(std::shared_ptr<Socket> socket, std::shared_ptr<runtime::Clock> clock,
                         std::shared_ptr<PeerLog> lines)
    : socket_(std::move(socket)),
      clock_(std::move(clock)),
      lines_(std::move(lines)),
      first_frame_deadline_(clock_->now() + kFirstFrameDeadline) {}

std::optional<runtime::Clock::time_point> FrameReader::deadline() const {
  // Example: accepted at t=0 with a frame begun at t=2 gives 10 s and 32 s, so the wait ends at 10
  // s.
  if (first_frame_deadline_ && frame_deadline_) return std::min(*first_frame_deadline_, *frame_deadline_);
  return first_frame_deadline_ ? first_frame_deadline_ : frame_deadline_;
}

runtime::Task<ReadOutcome> FrameReader::next() {
  for (;;) {
    // Buffered bytes are decoded before any read, so frames that arrived together are returned one
    // by one without touching the socket.
    auto decoded = buffer_.next();
    if (auto* whole = std::get_if<Decoded>(&decoded)) {
      // A whole frame clears both deadlines, so the next partial frame gets a fresh 30 s.
      first_frame_deadline_.reset();
      frame_deadline_.reset();
      lines_->debug(kTarget, "Dircon RX: msg=0x{:02x} seq={} len={}", whole->frame.message_id, whole->frame.seq,
                    whole->frame.body.size());
      co_return std::move(whole->frame);
    }
    if (auto* oversized = std::get_if<Oversized>(&decoded)) {
      lines_->warn(kTarget, "Dircon: rejecting oversized frame ({} bytes)", oversized->length);
      co_return ReadError{"payload too large"};
    }
    // Sound behaviour: a frame once begun must arrive whole within its deadline, so a peer
    // cannot hold the connection's memory open by sending a frame in drips or not at all.
    if (buffer_.pending() > 0 && !frame_deadline_) frame_deadline_ = clock_->now() + kFrameDeadline;
    const auto space = buffer_.space();
    IoResult io;
    // The frame deadline is set once, when a frame's first bytes are seen, and later reads do not
    // push it back.
    if (const auto until = deadline()) {
      auto timed = co_await before(*clock_, *until, read_some(*socket_, space));
      // Sound behaviour: a connection that has not sent one whole frame within 10 s of being
      // accepted is closed, so silent connections cannot hold every client place.
      if (!timed && until == first_frame_deadline_) co_return ReadError{"no complete frame within 10 s of connecting"};
      if (!timed) co_return ReadError{"frame not completed within 30 s"};
      io = *timed;
    } else {
      io = co_await read_some(*socket_, space);
    }
    auto [error, count] = io;
    // The count is recorded before the error is looked at, so bytes delivered along with an error
    // stay buffered.
    buffer_.filled(count);
    if (!error) continue;
    if (error == asio::error::eof) {
      // At end of stream, fewer than 6 leftover bytes, a partial header included, count as a clean
      // close; a whole header whose body is missing is an early eof.
      if (buffer_.pending() < kDirconHeaderSize) co_return EndOfStream{};
      co_return ReadError{"early eof"};
    }
    co_return ReadError{error.message()};
  }
}

runtime::Task<std::expected<void, std::string>> write_whole(Socket& socket, std::span<const std::uint8_t> bytes,
                                                            std::shared_ptr<runtime::Clock> clock) {
  // Most writes fit the socket's buffer at once: no timer needed then.
  std::error_code error;
  const auto written = socket.write_some(asio::buffer(bytes.data(), bytes.size()), error);
  if (!error && written == bytes.size()) co_return std::expected<void, std::string>{};
  if (error && error != asio::error::would_block && error != asio::error::try_again) {
    co_return std::unexpected(error.message());
  }
  // Example: 100 bytes with 60 written leave 40 for the timed write; would_block means none went
  // out, so all 100 are sent.
  const auto rest = bytes.subspan(error ? 0 : written);
  if (rest.empty()) co_return std::expected<void, std::string>{};
  // Sound behaviour: a peer that stopped reading is given up after a bounded wait.
  auto timed = co_await before(*clock, clock->now() + kWriteDeadline, write_all(socket, rest));
  if (!timed) co_return std::unexpected(std::string("write not completed within 5 s"));
  if (timed->first) co_return std::unexpected(timed->first.message());
  co_return std::expected<void, std::string>{};
}

std::error_code enable_keepalive(Socket& socket) {
  std::error_code error;
  socket.set_option(asio::socket_base::keep_alive(true), error);
  if (error) return error;
  const auto fd = socket.native_handle();
  for (const auto& [option, value] :
       {std::pair{TCP_KEEPIDLE, kKeepAliveIdleSeconds}, std::pair{TCP_KEEPINTVL, kKeepAliveIntervalSeconds},
        std::pair{TCP_KEEPCNT, kKeepAliveProbes}}) {
    // The first failing option stops the loop and returns errno; options already set stay set.
    if (::setsockopt(fd, IPPROTO_TCP, option, &value, sizeof value) != 0) {
      return std::error_code(errno, std::system_category());
    }
  }
  return {};
}

std::string peer_text(const asio::ip::tcp::endpoint& endpoint) {
  return fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
}

}  // namespace tandrel::servers
