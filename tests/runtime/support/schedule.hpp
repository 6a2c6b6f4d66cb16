#pragma once
// A single-threaded io_context driven by hand: each poll() runs what is ready, so a test decides
// exactly what happens between two steps.
#include <asio/io_context.hpp>

#include "runtime/spawn.hpp"
#include "runtime/task.hpp"

namespace tandrel::runtime::testing {

class Schedule {
 public:
  void spawn(Task<void> task) { runtime::spawn(context_.get_executor(), std::move(task)); }
  // Runs every handler that is ready, and what they make ready, until nothing is.
  void poll() {
    context_.restart();
    context_.poll();
  }
  asio::io_context& context() { return context_; }

 private:
  asio::io_context context_;
};

}  // namespace tandrel::runtime::testing
