#pragma once
// A task is an Asio coroutine on a type-erased I/O executor.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace tandrel::runtime {

template <class T = void>
using Task = asio::awaitable<T>;

}  // namespace tandrel::runtime
