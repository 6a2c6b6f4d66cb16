#pragma once
// How a trainer write is run, for every caller. The trainer's own operations retry once after
// 100 ms (`retry_once`); a caller runs its call through `write_trainer` and says only what differs
// for it: whether the call is held to a time limit, and whether a failure counts toward its rule
// that drops the trainer for a reconnect.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ble/ble_error.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble {

using TrainerOutcome = std::expected<void, BleError>;

// One attempt; when it fails, a warn line naming `operation`, a pause of 100 ms on `clock` and one
// more attempt, whose result stands (the first error is dropped).
runtime::Task<TrainerOutcome> retry_once(runtime::Clock& clock, std::string_view operation,
                                         std::function<runtime::Task<TrainerOutcome>()> attempt);

struct WriteTimeLimit {
  runtime::Clock* clock = nullptr;  // outlives the write
  runtime::Clock::duration limit{};
};

// What differs between the callers of a trainer write. Trivially destructible on purpose: it is
// passed in awaited calls, where this compiler may destroy a temporary twice.
struct WritePolicy {
  // The call, retry included, fails when it has not finished in time, and is abandoned, so a
  // hung link never keeps its caller's locks. None: the operation's own retry is its only bound.
  std::optional<WriteTimeLimit> time_limit;
  // The caller's count of consecutive failed writes: a success resets it, a failure adds one,
  // except a refusal, which is an answer from a live link. Null: failures count toward nothing.
  std::uint32_t* failures = nullptr;
};

struct WriteFailure {
  std::string text;
  bool counted = false;  // it added one to the caller's count
};
using WriteResult = std::expected<void, WriteFailure>;

// Runs `call` (one of the trainer's operations) under `policy`. With a time limit, a call that
// throws ends the wait at once: the exception is reported as a fault and its text is the failure,
// so it neither hides behind the timer nor ends the caller. Without one, the call is awaited in
// place.
runtime::Task<WriteResult> write_trainer(WritePolicy policy, runtime::Task<TrainerOutcome> call);

}  // namespace tandrel::ble
