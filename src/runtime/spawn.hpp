#pragma once
// Starting detached tasks.
//
// Every task gets its own strand, so one task never runs on two workers at once (tasks run in
// parallel with each other). That is also what makes `co_await (a || b)` inside a task lossless:
// both branches share the task's strand, so a branch that lost the race is cancelled before it
// can take anything.
#include <functional>

#include <asio/any_io_executor.hpp>

#include "runtime/task.hpp"

namespace tandrel::runtime {

// A strand of its own for a new task on the executor behind `executor`: a fresh strand of the
// pool, never one nested in the strand of the task that asks for it.
asio::any_io_executor own_strand(const asio::any_io_executor& executor);

// Starts `task` detached. An exception escaping it is reported as a fault (see fault.hpp) and
// ends only this task.
void spawn(asio::any_io_executor executor, Task<void> task);

// Starts `task` detached on `executor` as it is. A task that passes its own executor gives the new
// task its strand: the two then never run at the same time, so they may share what is not
// thread-safe (an Asio socket). Faults are reported as by spawn.
void spawn_on_strand(asio::any_io_executor executor, Task<void> task);

// The same for a long-lived task whose end must not go unnoticed: after a fault has been reported,
// `after_fault` runs, so the owner can show that the task is gone.
void spawn(asio::any_io_executor executor, Task<void> task, std::function<void()> after_fault);

}  // namespace tandrel::runtime
