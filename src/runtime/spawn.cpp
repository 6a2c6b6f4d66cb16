#include "runtime/spawn.hpp"

#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>

#include "runtime/fault.hpp"

namespace tandrel::runtime {

void spawn(asio::any_io_executor executor, Task<void> task) {
  asio::co_spawn(asio::make_strand(executor), std::move(task), [](std::exception_ptr error) {
    if (error) report_fault(error);
  });
}

void spawn(asio::any_io_executor executor, Task<void> task, std::function<void()> after_fault) {
  asio::co_spawn(asio::make_strand(executor), std::move(task),
                 [after_fault = std::move(after_fault)](std::exception_ptr error) {
                   if (!error) return;
                   report_fault(error);
                   if (after_fault) after_fault();
                 });
}

}  // namespace tandrel::runtime
