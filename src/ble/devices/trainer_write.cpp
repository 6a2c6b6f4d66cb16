/*
 * Runs trainer writes. retry_once repeats a failed operation once after a pause, and within races
 * a call against a clock sleep. write_trainer picks the bounded or plain wait, turns the outcome
 * into a Failed and keeps the caller's count of consecutive failures. Timeouts and calls that
 * threw carry no refusal flag, so they are counted like link failures.
 */
#include "ble/devices/trainer_write.hpp"

#include <chrono>
#include <utility>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "log/log.hpp"
#include "runtime/fault.hpp"

namespace tandrel::ble {

namespace {

constexpr auto kTarget = "tandrel_app_lib::ble::trainer";
constexpr auto kRetryPause = std::chrono::milliseconds(100);

// Failure text, plus whether the trainer refused. Only ran sets refused, taking it from the
// BleError.
struct Failed {
  std::string text;
  bool refused = false;
};
using Ran = std::expected<void, Failed>;

Ran ran(const TrainerOutcome& outcome) {
  if (!outcome) return std::unexpected(Failed{outcome.error().to_string(), outcome.error().refused()});
  return {};
}

// The call, or a failure when the limit passes first; the call is then abandoned (cancelled).
runtime::Task<Ran> within(WriteTimeLimit time, runtime::Task<TrainerOutcome> call) {
  const auto executor = co_await asio::this_coro::executor;
  auto [order, call_error, outcome, timer_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, std::move(call), asio::experimental::deferred),
          asio::co_spawn(executor, time.clock->sleep(time.limit), asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  // order[0] is the index of whichever operation finished first, and wait_for_one cancels the
  // other. A call that threw is reported here as a fault instead of escaping the wait.
  if (order[0] == 0 && call_error) {
    runtime::report_fault(call_error);
    co_return std::unexpected(Failed{runtime::fault_from(call_error).message});
  }
  // The timer finished first. The text is truncated to whole seconds, so a 2500 ms limit reads as
  // "2 s".
  if (order[0] == 1) {
    co_return std::unexpected(Failed{
        fmt::format("no answer within {} s", std::chrono::duration_cast<std::chrono::seconds>(time.limit).count())});
  }
  co_return ran(outcome);
}

}  // namespace

runtime::Task<TrainerOutcome> retry_once(runtime::Clock& clock, std::string_view operation,
                                         std::function<runtime::Task<TrainerOutcome>()> attempt) {
  if (auto first = co_await attempt()) co_return first;
  LOG_WARN(kTarget, "{} failed, retrying once...", operation);
  co_await clock.sleep(kRetryPause);
  co_return co_await attempt();
}

runtime::Task<WriteResult> write_trainer(WritePolicy policy, runtime::Task<TrainerOutcome> call) {
  Ran result;
  if (policy.time_limit) {
    result = co_await within(*policy.time_limit, std::move(call));
  } else {
    const auto outcome = co_await std::move(call);
    result = ran(outcome);
  }
  if (result) {
    if (policy.failures) *policy.failures = 0;
    co_return WriteResult{};
  }
  // Example: with the count at 2, a refusal leaves it at 2 with counted false, while a timeout
  // makes it 3 with counted true.
  const bool counted = policy.failures && !result.error().refused;
  if (counted) ++*policy.failures;
  co_return std::unexpected(WriteFailure{std::move(result.error().text), counted});
}

}  // namespace tandrel::ble
