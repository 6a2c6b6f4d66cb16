#include "runtime/runtime.hpp"

#include <algorithm>
#include <exception>

#include "runtime/detail/wait_list.hpp"
#include "runtime/fault.hpp"

namespace tandrel::runtime {

Runtime::Runtime(unsigned threads) : work_(asio::make_work_guard(context_)) {
  const unsigned count = std::max(threads, 1u);
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    workers_.emplace_back([this] {
      // A handler that throws is a fault, not the end of the worker.
      for (;;) {
        try {
          context_.run();
          return;
        } catch (...) {
          report_fault(std::current_exception());
        }
      }
    });
  }
}

Runtime::~Runtime() {
  stop();
  for (auto& worker : workers_) worker.join();
  // Tasks still suspended on our primitives may own those primitives: free them now, while every
  // service of the context is still up.
  detail::drop_parked(context_);
}

asio::any_io_executor Runtime::executor() { return context_.get_executor(); }

void Runtime::stop() {
  work_.reset();
  context_.stop();
}

bool Runtime::on_worker_thread() const {
  return const_cast<asio::io_context&>(context_).get_executor().running_in_this_thread();
}

}  // namespace tandrel::runtime
