/*
 * Holds one process-wide exit step behind a mutex.
 */
#include "app/exit_step.hpp"

#include <mutex>
#include <utility>

namespace tandrel::app {

namespace {
std::mutex step_mutex;
std::function<void()> exit_step;
}  // namespace

void set_exit_step(std::function<void()> step) {
  const std::lock_guard lock(step_mutex);
  exit_step = std::move(step);
}

void run_exit_step() {
  std::function<void()> step;
  {
    const std::lock_guard lock(step_mutex);
    // Swapping in nullptr under the lock lets only one caller get the step. The step then runs
    // with the lock released.
    step = std::exchange(exit_step, nullptr);
  }
  if (step) step();
}

}  // namespace tandrel::app
