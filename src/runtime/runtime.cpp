#include "runtime/runtime.hpp"

#include <algorithm>
#include <exception>

#include "runtime/detail/road_service.hpp"
#include "runtime/detail/wait_list.hpp"
#include "runtime/fault.hpp"

namespace tandrel::runtime {

namespace {

// A handler that throws is a fault, not the end of the thread.
void run_reporting_faults(asio::io_context& context) {
  for (;;) {
    try {
      context.run();
      return;
    } catch (...) {
      report_fault(std::current_exception());
    }
  }
}

}  // namespace

Runtime::Runtime(unsigned threads, std::function<void()> on_thread_start)
    // One thread runs the road: its context may then keep what a handler posts on that thread.
    : road_(std::make_unique<asio::io_context>(1)),
      road_work_(asio::make_work_guard(*road_)),
      work_(asio::make_work_guard(context_)) {
  asio::use_service<detail::RoadService>(context_).road = road_->get_executor();
  const unsigned count = std::max(threads, 1u);
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    workers_.emplace_back([this, on_thread_start] {
      if (on_thread_start) on_thread_start();
      run_reporting_faults(context_);
    });
  }
  road_thread_ = std::thread([this, on_thread_start] {
    if (on_thread_start) on_thread_start();
    run_reporting_faults(*road_);
  });
}

Runtime::~Runtime() {
  stop();
  for (auto& worker : workers_) worker.join();
  road_thread_.join();
  // Tasks still suspended on our primitives may own those primitives: free them now, while every
  // service of both contexts is still up.
  detail::drop_parked(*road_);
  detail::drop_parked(context_);
  road_.reset();
}

asio::any_io_executor Runtime::executor() { return context_.get_executor(); }

asio::any_io_executor Runtime::road_executor() { return road_->get_executor(); }

void Runtime::stop() {
  work_.reset();
  road_work_.reset();
  context_.stop();
  road_->stop();
}

bool Runtime::on_worker_thread() const {
  return const_cast<asio::io_context&>(context_).get_executor().running_in_this_thread() ||
         road_->get_executor().running_in_this_thread();
}

}  // namespace tandrel::runtime
