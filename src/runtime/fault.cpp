/*
 * Keeps the process-wide fault handler as a shared pointer swapped under a mutex, turns exceptions
 * into Fault records, and passes each to the installed handler or, when none is installed, prints
 * it to stderr.
 */
#include "runtime/fault.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace tandrel::runtime {

namespace {

using Handler = std::function<void(const Fault&)>;

void print_fault(const Fault& fault) {
  fmt::print(stderr, "fault at {}: {}\n", fault.location, fault.message);
  std::fflush(stderr);
}

std::mutex handler_mutex;
std::shared_ptr<const Handler> current_handler;  // null: print_fault

std::shared_ptr<const Handler> handler() {
  std::lock_guard lock(handler_mutex);
  return current_handler;
}

}  // namespace

Panic::Panic(std::string message, std::source_location where) : std::runtime_error(std::move(message)), where_(where) {}

void panic(std::string message, std::source_location where) { throw Panic(std::move(message), where); }

void set_fault_handler(std::function<void(const Fault&)> replacement) {
  auto installed = replacement ? std::make_shared<const Handler>(std::move(replacement)) : nullptr;
  std::lock_guard lock(handler_mutex);
  current_handler = std::move(installed);
}

Fault fault_from(std::exception_ptr error) {
  Fault fault{"unknown panic", "unknown"};
  // Rethrowing sorts the exception by type; Panic is caught before std::exception, which it
  // derives from, since only Panic carries a location.
  try {
    std::rethrow_exception(error);
  } catch (const Panic& panic) {
    fault.message = panic.what();
    fault.location = fmt::format("{}:{}:{}", panic.where().file_name(), panic.where().line(), panic.where().column());
  } catch (const std::exception& exception) {
    fault.message = exception.what();
  } catch (...) {
  }
  return fault;
}

void report_fault(const Fault& fault) {
  // Copied out under the lock and called after it is released, so a slow handler does not block
  // set_fault_handler and a handler replaced meanwhile stays alive until its call ends.
  auto installed = handler();
  try {
    if (installed) {
      (*installed)(fault);
    } else {
      print_fault(fault);
    }
  } catch (...) {
    // A failing handler must not take the worker down with it.
    print_fault(fault);
  }
}

void report_fault(std::exception_ptr error) { report_fault(fault_from(std::move(error))); }

}  // namespace tandrel::runtime
