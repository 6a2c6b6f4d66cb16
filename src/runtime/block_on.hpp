#pragma once
// Running one task to completion from a plain thread: start-up, tests and benchmarks.
#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "runtime/detail/wait_list.hpp"
#include "runtime/fault.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace tandrel::runtime {

namespace detail {

template <class T>
struct ResultSlot {
  std::optional<T> value;
  T take() { return std::move(*value); }
};
template <>
struct ResultSlot<void> {
  void take() {}
};

template <class T>
Task<void> run_into(Task<T> task, ResultSlot<T>& slot) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
  } else {
    slot.value.emplace(co_await std::move(task));
  }
}

}  // namespace detail

// How long the single-threaded block_on waits, with nothing ready and tasks parked, for a wake
// from another thread before it declares the task stuck.
inline constexpr auto kBlockOnQuietLimit = std::chrono::seconds(1);

// Runs `task` on its own strand of `executor`, whose context other threads run, and waits for
// it. The task's exception is rethrown here. Never call it from a thread that runs `executor`.
template <class T>
T block_on(asio::any_io_executor executor, Task<T> task) {
  detail::ResultSlot<T> slot;
  std::promise<void> finished;
  auto outcome = finished.get_future();
  asio::co_spawn(asio::make_strand(executor), detail::run_into(std::move(task), slot),
                 [finished = std::move(finished)](std::exception_ptr error) mutable {
                   if (error) {
                     finished.set_exception(error);
                   } else {
                     finished.set_value();
                   }
                 });
  outcome.get();
  return slot.take();
}

// Same on a runtime's workers; panics when called from one of them (it would wait on itself).
template <class T>
T block_on(Runtime& runtime, Task<T> task) {
  if (runtime.on_worker_thread()) panic("block_on called from a worker of the same runtime");
  return block_on(runtime.executor(), std::move(task));
}

// Runs `context` on the calling thread until `task` finishes: a deterministic single-threaded
// schedule for tests.
template <class T>
T block_on(asio::io_context& context, Task<T> task) {
  detail::ResultSlot<T> slot;
  std::exception_ptr failure;
  bool done = false;
  asio::co_spawn(asio::make_strand(context), detail::run_into(std::move(task), slot), [&](std::exception_ptr error) {
    failure = error;
    done = true;
  });
  if (context.stopped()) context.restart();
  while (!done) {
    if (context.poll_one() > 0) continue;
    // Nothing is ready. Operations parked on runtime primitives count as outstanding work, so a
    // plain run_one would wait for ever on a waiter that only this (blocked) thread could wake.
    if (detail::parked_count(context) > 0) {
      if (context.run_one_for(kBlockOnQuietLimit) == 0) {
        panic("block_on: the task can never finish (it waits on something that nothing left to run will wake)");
      }
      continue;
    }
    if (context.run_one() == 0) panic("block_on: the task can never finish (no work left)");
  }
  if (failure) std::rethrow_exception(failure);
  return slot.take();
}

}  // namespace tandrel::runtime
