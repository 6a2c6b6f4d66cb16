#pragma once
// A single-permit wake-up between an adapter-event watcher and the loop it watches for. Giving it
// while nobody waits keeps one permit (more gives add nothing); the next wait then returns at once.
#include <memory>
#include <variant>

#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble {

class DisconnectSignal {
 public:
  DisconnectSignal();

  void give() const;
  // One waiter at a time. Never ends on its own: the signal keeps its own sending side.
  runtime::Task<void> wait();
  // Takes a stored permit without waiting.
  bool try_take();

 private:
  runtime::Sender<std::monostate> tx_;
  runtime::Receiver<std::monostate> rx_;
};

using SharedDisconnectSignal = std::shared_ptr<DisconnectSignal>;

}  // namespace tandrel::ble
