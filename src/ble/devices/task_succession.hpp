#pragma once
// Keeps the long-lived tasks of one kind (the controller task, the trainer link loop) in line: a
// task that replaces another starts reporting only after its predecessor has ended, so a late
// report of the old one can never override the status of the new one.
#include <memory>
#include <variant>

#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble {

// Held by a task (and whoever else must finish first) for as long as it lives.
using TaskLifetime = runtime::Sender<std::monostate>;

class TaskTurn {
 public:
  TaskTurn() = default;
  explicit TaskTurn(std::shared_ptr<runtime::Receiver<std::monostate>> predecessor)
      : predecessor_(std::move(predecessor)) {}
  // Completes once every holder of the predecessor's lifetime has let go.
  runtime::Task<void> predecessor_ended();

 private:
  std::shared_ptr<runtime::Receiver<std::monostate>> predecessor_;
};

struct Succession {
  TaskTurn turn;
  TaskLifetime lifetime;
};

// The next place in the line of tasks kept by `owner` (the slot holding the tasks' cancellation
// token). Call it under that slot's lock, where the new token is stored, so the line follows the
// order in which tokens replace each other.
Succession next_in_line(const std::shared_ptr<void>& owner);

}  // namespace tandrel::ble
