#pragma once
#include <chrono>
#include <optional>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>

#include "runtime/channel.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble {

// The outcome of waiting on a stream with a bound.
template <class T>
struct Waited {
  enum class Status { Item, Closed, TimedOut };
  Status status;
  std::optional<T> item;
};

// The next item of `stream`, its end, or the passing of `timeout` on `clock`. Whatever a timed-out
// receive had taken is lost, so use it only on streams of one's own.
template <class T>
runtime::Task<Waited<T>> receive_within(runtime::Receiver<T>& stream, runtime::Clock& clock,
                                        runtime::Clock::duration timeout) {
  using namespace asio::experimental::awaitable_operators;
  auto raced = co_await (stream.recv() || clock.sleep(timeout));
  if (raced.index() == 1) co_return Waited<T>{Waited<T>::Status::TimedOut, std::nullopt};
  auto item = std::move(std::get<0>(raced));
  if (!item) co_return Waited<T>{Waited<T>::Status::Closed, std::nullopt};
  co_return Waited<T>{Waited<T>::Status::Item, std::move(item)};
}

}  // namespace tandrel::ble
