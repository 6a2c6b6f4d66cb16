#pragma once
// Runs Bluetooth tasks against the simulator on one test thread with a driven clock: the
// context runs until nothing is ready, then the clock moves one step, until the task is done.
// The schedule is deterministic and time is the clock's alone.
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "runtime/driven_clock.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble::testing {

class Driven {
 public:
  Driven() : clock(std::make_shared<runtime::DrivenClock>()) {}

  // Runs `task` to its end; throws when it is not done within `limit` of driven time.
  template <class T>
  T run(runtime::Task<T> task, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(context, wrap(std::move(task), result), [&](std::exception_ptr error) {
      failure = error;
      done = true;
    });
    const auto deadline = clock->now() + limit;
    for (;;) {
      context.restart();
      context.poll();
      if (done) break;
      if (clock->now() >= deadline) throw std::runtime_error("task did not finish within its driven time");
      clock->advance(kStep);
    }
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
  }

  // Starts `task` without waiting; `settle` then lets it run until nothing more is ready.
  void start(runtime::Task<void> task) {
    asio::co_spawn(context, std::move(task), [](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
    });
  }
  void settle() {
    context.restart();
    context.poll();
  }
  // Moves the clock in steps, letting tasks run after each.
  void advance(std::chrono::milliseconds length) {
    settle();
    for (auto moved = std::chrono::milliseconds(0); moved < length; moved += kStep) {
      clock->advance(kStep);
      settle();
    }
  }

  runtime::Clock::duration elapsed_since(runtime::Clock::time_point t) const { return clock->now() - t; }

  static constexpr std::chrono::milliseconds kStep{1};
  asio::io_context context;
  std::shared_ptr<runtime::DrivenClock> clock;

 private:
  template <class T, class R>
  static runtime::Task<void> wrap(runtime::Task<T> task, R& result) {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      result.emplace(true);
    } else {
      result.emplace(co_await std::move(task));
    }
  }
};

}  // namespace tandrel::ble::testing
