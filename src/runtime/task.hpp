#pragma once
// A task is an Asio coroutine on a type-erased I/O executor.
//
// Writing tasks with g++ 12:
// - Pass what a task needs as parameters (they are moved into its frame). A lambda coroutine must
//   not capture: the lambda object, and its captures, are gone before the task first runs.
// - Bind an awaited value before testing it: `while (auto item = co_await rx.recv())`.
//   `while (co_await rx.recv())` miscompiles (the program dies with an illegal instruction).
// - Do not await a conditional expression (`co_await (ready ? a.recv() : b.recv())`): the
//   awaitable is destroyed twice. Pick a reference first, then await.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace tandrel::runtime {

template <class T = void>
using Task = asio::awaitable<T>;

}  // namespace tandrel::runtime
