#include "runtime/spawn.hpp"

#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "runtime/fault.hpp"

namespace tandrel::runtime {

asio::any_io_executor own_strand(const asio::any_io_executor& executor) {
  // A task spawned from a task passes its own strand: strip it, or the child's strand would be
  // nested in the parent's and the child would never run beside its parent.
  if (const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>()) {
    return asio::make_strand(strand->get_inner_executor());
  }
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
    return own_strand(strand->get_inner_executor());
  }
  return asio::make_strand(executor);
}

void spawn(asio::any_io_executor executor, Task<void> task) { spawn_on_strand(own_strand(executor), std::move(task)); }

void spawn_on_strand(asio::any_io_executor executor, Task<void> task) {
  asio::co_spawn(std::move(executor), std::move(task), [](std::exception_ptr error) {
    if (error) report_fault(error);
  });
}

void spawn(asio::any_io_executor executor, Task<void> task, std::function<void()> after_fault) {
  asio::co_spawn(own_strand(executor), std::move(task),
                 [after_fault = std::move(after_fault)](std::exception_ptr error) {
                   if (!error) return;
                   report_fault(error);
                   if (after_fault) after_fault();
                 });
}

}  // namespace tandrel::runtime
