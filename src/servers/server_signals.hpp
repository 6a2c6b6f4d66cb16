#pragma once
// What a server task tells whoever started it: whether it listens, and when it has let go of its
// port, so a start can answer with the bind's outcome and a restart can wait for the old socket.
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "runtime/cancellation_token.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace tandrel::servers {

struct ServerSignals {
  // Once: "" when listening, else the bind error's text. A default sender reports nowhere.
  runtime::Sender<std::string> bind_outcome;
  // Fired when the task ends, after its listening socket is closed.
  runtime::CancellationToken ended;
};

// Fires `ended` when the server task's frame goes, however it ends.
class EndNotice {
 public:
  explicit EndNotice(runtime::CancellationToken ended) : ended_(std::move(ended)) {}
  EndNotice(const EndNotice&) = delete;
  EndNotice& operator=(const EndNotice&) = delete;
  ~EndNotice() { ended_.cancel(); }

 private:
  runtime::CancellationToken ended_;
};

// Waits for the outcome that `bind_outcome`'s other end reports: nothing once listening, else the
// error. A task that ended without a word (stopped while it waited for its port) is a failure too.
inline runtime::Task<std::expected<void, std::string>> await_listening(runtime::Receiver<std::string> outcome) {
  auto reported = co_await outcome.recv();
  if (!reported) co_return std::unexpected(std::string("the server ended before it listened"));
  if (!reported->empty()) co_return std::unexpected(std::move(*reported));
  co_return std::expected<void, std::string>{};
}

}  // namespace tandrel::servers
