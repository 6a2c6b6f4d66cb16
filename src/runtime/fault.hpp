#pragma once
// A fault is an exception that escaped a task (or a worker): it ends that task only and is
// reported to one process-wide handler. The logging layer installs the real crash hook.
#include <exception>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace tandrel::runtime {

struct Fault {
  std::string message;   // the exception's what(), or "unknown panic"
  std::string location;  // "file:line:column" where known, else "unknown"
};

// Raised by panic(): carries where the fault was raised.
class Panic : public std::runtime_error {
 public:
  Panic(std::string message, std::source_location where);
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::source_location where_;
};

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// Replaces the fault handler; an empty function restores the default, which prints to stderr.
// Callable from any thread; the handler runs on the thread where the fault happened.
void set_fault_handler(std::function<void(const Fault&)> handler);

// Turns an exception into its fault record ("unknown panic" / "unknown" when it has no text or
// no location).
Fault fault_from(std::exception_ptr error);

// Hands a fault to the current handler. Never throws.
void report_fault(const Fault& fault);
void report_fault(std::exception_ptr error);

}  // namespace tandrel::runtime
