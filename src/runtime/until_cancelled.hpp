#pragma once
// Runs a task until a token fires:
//
//   auto item = co_await until_cancelled(token, rx.recv());   // nullopt once cancelled
//
// Whichever finishes first cancels the other. The task's own exception is rethrown (also one it
// raised while the token cut it short); a result the
// task produced is returned even when the token fired meanwhile, so nothing it took is lost.
#include <exception>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/experimental/cancellation_condition.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/cancellation_token.hpp"
#include "runtime/task.hpp"

namespace tandrel::runtime {

namespace detail {

template <class T>
Task<std::optional<T>> wrap_optional(Task<T> task) {
  co_return std::optional<T>(co_await std::move(task));
}

inline Task<std::optional<bool>> wrap_optional(Task<void> task) {
  co_await std::move(task);
  co_return std::optional<bool>(true);
}

// True for the operation_aborted error that a cancelled operation ends with.
inline bool is_cancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

template <class T>
using UntilCancelledResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

}  // namespace detail

// For Task<T>: the task's value, or nullopt when the token fired first.
// For Task<void>: true when the task ran to its end, false when the token fired first.
template <class T>
Task<detail::UntilCancelledResult<T>> until_cancelled(CancellationToken token, Task<T> task) {
  using Result = detail::UntilCancelledResult<T>;
  if (token.is_cancelled()) co_return Result{};
  auto executor = co_await asio::this_coro::executor;
  // wait_for_one, not `||`: a task that fails must end the wait, not leave it to the token.
  auto [order, token_error, task_error, value] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, token.cancelled(), asio::experimental::deferred),
          asio::co_spawn(executor, detail::wrap_optional(std::move(task)), asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (!task_error) {
    if constexpr (std::is_void_v<T>) {
      co_return true;
    } else {
      co_return std::move(value);
    }
  }
  // The token won and cut the task short: the cancellation is the expected end, any other
  // exception is the task's own failure and must not be lost to the race.
  if (order[0] == 1 || !detail::is_cancellation(task_error)) std::rethrow_exception(task_error);
  if (token_error) std::rethrow_exception(token_error);
  co_return Result{};
}

}  // namespace tandrel::runtime
