/*
 * Wraps a LineLimiter under a mutex and logs its summaries of held-back lines. admit asks the
 * limiter about each line, logs any summary that ends, and spawns a timer for the next. The timer
 * calls summarise_ended when due; close logs everything held and cancels the timers.
 */
#include "servers/peer_log.hpp"

#include <vector>

#include "runtime/spawn.hpp"
#include "runtime/until_cancelled.hpp"

namespace tandrel::servers {

namespace {

void log_held_back(const std::vector<log::HeldBack>& summaries) {
  // Held-back summaries go straight to dispatch with no source location, since they stand for many
  // lines.
  for (const auto& held : summaries) log::detail::dispatch(held.level, held.target, log::held_back_text(held), "", 0);
}

// Holds no owner's place: a log whose owners are gone has written its summaries already.
runtime::Task<void> summarise_at(std::weak_ptr<PeerLog> log, std::shared_ptr<runtime::Clock> clock,
                                 runtime::CancellationToken closed, runtime::Clock::time_point due) {
  // If close cancels the timer first, it ends silently: close has already logged what was held.
  if (!co_await runtime::until_cancelled(closed, clock->sleep_until(due))) co_return;
  // A log already destroyed has written its summaries in its destructor.
  if (const auto alive = log.lock()) alive->summarise_ended();
}

}  // namespace

std::shared_ptr<PeerLog> PeerLog::create(asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock) {
  // Built with new because the constructor is private; shared ownership is needed for
  // weak_from_this in admit.
  return std::shared_ptr<PeerLog>(new PeerLog(std::move(executor), std::move(clock)));
}

PeerLog::PeerLog(asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock)
    : executor_(std::move(executor)), clock_(std::move(clock)) {}

// Whatever is still held is logged when the last owner lets go.
PeerLog::~PeerLog() { close(); }

void PeerLog::close() {
  // Cancelling first wakes every pending summary timer, so none is left waiting on the executor.
  closed_.cancel();
  std::vector<log::HeldBack> held;
  {
    // The lock covers only the limiter; logging happens after it is released.
    const std::lock_guard lock(mutex_);
    held = limiter_.take_all();
  }
  log_held_back(held);
}

void PeerLog::summarise_ended() {
  std::vector<log::HeldBack> ended;
  {
    const std::lock_guard lock(mutex_);
    ended = limiter_.take_ended(clock_->now());
  }
  log_held_back(ended);
}

bool PeerLog::admit(const log::LineKind& kind) {
  log::LineLimiter::Admission admission;
  {
    const std::lock_guard lock(mutex_);
    admission = limiter_.admit(kind, clock_->now());
  }
  // A window that ended with this line has its summary logged before the line itself is written.
  if (admission.ended) log_held_back({*admission.ended});
  if (admission.summary_due) {
    // The timer holds the log weakly, so it never keeps the log alive.
    runtime::spawn(executor_, summarise_at(weak_from_this(), clock_, closed_, *admission.summary_due));
  }
  return admission.pass;
}

}  // namespace tandrel::servers
