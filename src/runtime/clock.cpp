/*
 * The real-time Clock: now() reads std::chrono::steady_clock, and sleep_until() fails at once if
 * the coroutine is already cancelled, otherwise awaits an asio::steady_timer on the coroutine's
 * own executor. system_clock() hands out one function-local static instance.
 */
#include "runtime/clock.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/detail/wait_list.hpp"

namespace tandrel::runtime {

Clock::time_point SystemClock::now() const { return std::chrono::steady_clock::now(); }

Task<void> SystemClock::sleep_until(time_point deadline) {
  detail::fail_if_cancelled(co_await asio::this_coro::cancellation_state);
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

Task<void> sleep(Clock::duration length) { return system_clock().sleep(length); }

}  // namespace tandrel::runtime
