#pragma once
// A flag that stops loops: copies share one state; cancelling is idempotent and wakes every task
// awaiting cancelled().
#include <memory>

#include "runtime/task.hpp"

namespace tandrel::runtime {

namespace detail {
struct TokenCore;
}

class CancellationToken {
 public:
  CancellationToken();

  void cancel() const;
  bool is_cancelled() const;
  // Completes once the token is cancelled (at once if it already is).
  Task<void> cancelled() const;
  // A token cancelled with this one (and on its own), whose cancellation leaves this one alone.
  CancellationToken child_token() const;

  friend bool operator==(const CancellationToken& a, const CancellationToken& b) { return a.core_ == b.core_; }

 private:
  explicit CancellationToken(std::shared_ptr<detail::TokenCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::TokenCore> core_;
};

}  // namespace tandrel::runtime
