#pragma once
// The multi-threaded scheduler: one io_context run by a pool of worker threads.
#include <thread>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace tandrel::runtime {

class Runtime {
 public:
  // At least one worker runs, whatever `threads` says.
  explicit Runtime(unsigned threads);
  // Stops the workers, joins them, then drops every task still suspended on a runtime primitive
  // (their frames are destroyed, not resumed).
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor();
  asio::io_context& context() { return context_; }
  // Makes the workers return as soon as they finish what they are running. Idempotent.
  void stop();
  // True on one of this runtime's worker threads.
  bool on_worker_thread() const;

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
};

}  // namespace tandrel::runtime
