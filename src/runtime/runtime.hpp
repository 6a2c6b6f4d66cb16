#pragma once
// The multi-threaded scheduler: one io_context run by a pool of worker threads, and beside it the
// road: one thread of its own for the main road (the controller task, the bridge loop, the
// trainer writes), so that a hand-over along it is a resumption on the same thread rather than
// the wake-up of a sleeping worker.
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace tandrel::runtime {

class Runtime {
 public:
  // At least one worker runs, whatever `threads` says. Each worker, and the road's thread, calls
  // `on_thread_start` first (the program gives each its own signal stack there).
  explicit Runtime(unsigned threads, std::function<void()> on_thread_start = {});
  // Stops the workers and the road, joins them, then drops every task still suspended on a
  // runtime primitive (their frames are destroyed, not resumed).
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor();
  // The road's executor (see road.hpp).
  asio::any_io_executor road_executor();
  asio::io_context& context() { return context_; }
  // Makes the workers and the road return as soon as they finish what they are running. Idempotent.
  void stop();
  // True on one of this runtime's worker threads or on its road.
  bool on_worker_thread() const;

 private:
  // Ended before the pool's context: what is still queued on the road (a sleeping task's timer)
  // may hold the pool's executors.
  std::unique_ptr<asio::io_context> road_;
  asio::executor_work_guard<asio::io_context::executor_type> road_work_;
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
  std::thread road_thread_;
};

}  // namespace tandrel::runtime
