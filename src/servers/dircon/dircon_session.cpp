/*
 * Runs one app connection as a single loop over a small queue that three helper tasks feed: frame
 * reads, the notifier's buffers, and a stop signal for when the server's token is cancelled. Each
 * frame read refreshes the last-heard time and is answered through answer_request, and its reply
 * frames are written whole and in order. Notifier buffers are written as they arrive. End of
 * stream, a read or write error, a closed notifier queue or a server stop ends the loop. The
 * session then cancels its child token `done`, leaves the registry, and shuts down and closes the
 * socket.
 */
#include "servers/dircon/dircon_session.hpp"

#include <optional>
#include <utility>
#include <variant>

#include <asio/this_coro.hpp>

#include "runtime/spawn.hpp"
#include "runtime/until_cancelled.hpp"
#include "servers/dircon/dircon_control_point.hpp"
#include "servers/dircon/dircon_replies.hpp"
#include "servers/dircon/dircon_request.hpp"
#include "servers/dircon/dircon_subscriptions.hpp"

namespace tandrel::servers {

namespace {

constexpr auto kTarget = "tandrel_app_lib::servers::dircon";

struct Notify {
  FrameBytes bytes;
};
// Queued when the notifier's sender has closed, which ends the session.
struct QueueClosed {};
// Queued only when the server token itself was cancelled, not when the session ended on its own.
struct Stop {};
using SessionEvent = std::variant<ReadOutcome, Notify, QueueClosed, Stop>;

// Each source feeds the session's one queue from a task of its own, so the session never
// abandons a read half-way to serve another source.
runtime::Task<void> read_frames(std::shared_ptr<FrameReader> reader, runtime::Sender<SessionEvent> out) {
  // Forwards every outcome, including the final end of stream or read error, and stops after the
  // first outcome that is not a frame or when the queue refuses a send.
  for (;;) {
    auto outcome = co_await reader->next();
    // Checked before the move, since `outcome` is consumed when it becomes the event.
    const bool frame = std::holds_alternative<DirconFrame>(outcome);
    SessionEvent event(std::move(outcome));
    if (!co_await out.send(std::move(event))) co_return;
    if (!frame) co_return;
  }
}

// The outer value is empty when `done` fires first, which ends this task quietly. The inner value
// is empty when the notifier's channel has closed, and that case is reported as QueueClosed so
// that the session ends too.
runtime::Task<void> forward_notifications(runtime::Receiver<FrameBytes> rx, runtime::Sender<SessionEvent> out,
                                          runtime::CancellationToken done) {
  for (;;) {
    auto item = co_await runtime::until_cancelled(done, rx.recv());
    if (!item) co_return;
    if (!*item) {
      SessionEvent closed(QueueClosed{});
      (void)co_await out.send(std::move(closed));
      co_return;
    }
    SessionEvent event(Notify{std::move(**item)});
    if (!co_await out.send(std::move(event))) co_return;
  }
}

// `done` is a child of the server token, so it fires on the session's own cancel or on the
// server's. Stop is queued only in the second case, and a session that ended by itself just lets
// this task finish.
runtime::Task<void> watch_stop(runtime::CancellationToken server, runtime::CancellationToken done,
                               runtime::Sender<SessionEvent> out) {
  co_await done.cancelled();
  if (!server.is_cancelled()) co_return;
  SessionEvent stop(Stop{});
  (void)co_await out.send(std::move(stop));
}

}  // namespace

// Exact, case-sensitive comparison; any other name gets no greeting.
bool greets_with_bike_data(const std::string& cycling_app) {
  return cycling_app == "MyWhoosh" || cycling_app == "Rouvy";
}

// plan_request sorts the frame into ready replies, an EnableNotifications request or a
// control-point write. Only the last two touch the client's state or the trainer, and a
// control-point write yields exactly one reply frame.
runtime::Task<std::vector<FrameBytes>> answer_request(const DirconFrame& frame, SharedClientState state, GearCell gears,
                                                      ble::TrainerSlot trainer, std::shared_ptr<PeerLog> lines) {
  auto plan = plan_request(frame);
  if (auto* replies = std::get_if<ReplyFrames>(&plan)) {
    if (replies->unknown_id) lines->warn(kTarget, "Dircon: unknown message ID 0x{:02x}", *replies->unknown_id);
    co_return std::move(replies->frames);
  }
  if (auto* enable = std::get_if<EnableRequest>(&plan)) {
    co_return co_await reply_enable_notifications(enable->seq, std::move(enable->body), std::move(state), lines);
  }
  // The other two cases have already returned, so the remaining plan is taken as a control-point
  // write.
  auto& write = std::get<ControlPointWrite>(plan);
  const auto result =
      co_await handle_control_point(write.value, std::move(state), std::move(gears), std::move(trainer), lines);
  std::vector<FrameBytes> frames;
  frames.push_back(control_point_reply(write, result));
  co_return frames;
}

runtime::Task<void> dircon_client(ClientSession s) {
  const auto executor = co_await asio::this_coro::executor;
  // Cancelling `done` stops this session's helpers without cancelling the server token or other
  // sessions.
  const auto done = s.token.child_token();
  auto& socket = *s.socket;
  std::error_code ignored;
  // A failure to switch to non-blocking mode is ignored, and the session carries on.
  socket.non_blocking(true, ignored);
  {
    // With capacity 2, helpers wait in `send` while the loop is busy writing, so reads and
    // notifications are paced by the socket writes.
    auto channel = runtime::channel<SessionEvent>(2);
    auto events_tx = std::move(channel.first);
    auto events_rx = std::move(channel.second);
    runtime::spawn_on_strand(executor,
                             read_frames(std::make_shared<FrameReader>(s.socket, s.clock, s.lines), events_tx));
    runtime::spawn_on_strand(executor, forward_notifications(std::move(s.rx), events_tx, done));
    // The reader and the forwarder each hold a copy of the sender, and the last one is moved into
    // the stop watcher.
    runtime::spawn_on_strand(executor, watch_stop(s.token, done, std::move(events_tx)));

    // The greeting is written before any request is read. A failure is only logged, and the loop
    // still starts.
    if (greets_with_bike_data(s.cycling_app)) {
      const auto greeting = zero_indoor_bike_data_notification();
      auto written = co_await write_whole(socket, greeting, s.clock);
      if (!written) s.lines->warn(kTarget, "Dircon: initial write failed: {}", written.error());
    }

    for (bool serving = true; serving;) {
      auto event = co_await events_rx.recv();
      if (!event) break;
      if (auto* read = std::get_if<ReadOutcome>(&*event)) {
        if (std::holds_alternative<EndOfStream>(*read)) {
          s.lines->info(kTarget, "Dircon: client {} disconnected (EOF)", s.peer);
          break;
        }
        if (auto* error = std::get_if<ReadError>(read)) {
          s.lines->warn(kTarget, "Dircon: read error from {}: {}", s.peer, error->text);
          break;
        }
        // Only a whole frame counts as hearing from the client, because EOF and read errors have
        // already left the loop.
        s.heard->set(s.clock->now());
        const auto frames = co_await answer_request(std::get<DirconFrame>(*read), s.state, s.gears, s.trainer, s.lines);
        // A failed write drops the remaining replies and ends the session through `serving`,
        // because the break only leaves this inner loop.
        for (const auto& frame : frames) {
          if (!co_await write_whole(socket, frame, s.clock)) {
            s.lines->info(kTarget, "Dircon: write error to {}, disconnecting", s.peer);
            serving = false;
            break;
          }
        }
      } else if (auto* notify = std::get_if<Notify>(&*event)) {
        if (!co_await write_whole(socket, notify->bytes, s.clock)) {
          s.lines->info(kTarget, "Dircon: notify write error to {}", s.peer);
          break;
        }
      } else {
        break;  // queue closed or server stopping
      }
    }
  }
  // The queue is gone; the helpers end on `done`, on their next send, or when the socket closes.
  done.cancel();
  // Removal comes after `done` is cancelled, so no helper is still waiting to feed a session that
  // is leaving. The count logged is the number of clients still registered.
  const auto remaining = co_await remove_clients(s.clients, std::vector<std::uint64_t>(1, s.id));
  s.lines->info(kTarget, "Dircon: client {} removed (remaining: {})", s.peer, remaining);
  // The send side is shut down before the socket is closed, and errors from both steps are ignored
  // at this point.
  socket.shutdown(Socket::shutdown_send, ignored);
  socket.close(ignored);
}

}  // namespace tandrel::servers
