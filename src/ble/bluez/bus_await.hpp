#pragma once
// Awaiting work on the bus thread from a task of the runtime.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <gio/gio.h>

#include "ble/bluez/bus_thread.hpp"
#include "ble/central.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble::bluez {

inline constexpr const char* kBackendStopped = "The Bluetooth backend has stopped";

// Called once, on the bus thread, with the outcome of a piece of work.
template <class T>
using Reply = std::function<void(CentralResult<T>)>;

// Runs `start` on the bus thread with the reply to give and a cancellable for the D-Bus calls it
// makes. The task resumes on its own executor. A task cancelled while it waits cancels the
// cancellable (a call in flight ends at once) and its reply goes nowhere.
template <class T>
runtime::Task<CentralResult<T>> on_bus(BusThread& bus, std::function<void(Reply<T>, GCancellable*)> start) {
  auto [tx, rx] = runtime::channel<CentralResult<T>>(1);
  std::shared_ptr<GCancellable> cancellable(g_cancellable_new(), [](GCancellable* c) { g_object_unref(c); });
  struct CancelOnExit {
    GCancellable* cancellable;
    ~CancelOnExit() { g_cancellable_cancel(cancellable); }
  } cancel_on_exit{cancellable.get()};
  bus.post([start = std::move(start), tx = std::move(tx), cancellable]() mutable {
    start([tx](CentralResult<T> result) { (void)tx.try_send(std::move(result)); }, cancellable.get());
  });
  auto result = co_await rx.recv();
  // Nothing came: the bus thread dropped the work when it stopped.
  if (!result) co_return std::unexpected(std::string(kBackendStopped));
  co_return std::move(*result);
}

}  // namespace tandrel::ble::bluez
