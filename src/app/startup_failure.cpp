/*
 * Turns the error text into the startup-failure report and sends the same text to the log, the
 * report file, and then the caller's display.
 */
#include "app/startup_failure.hpp"

#include <fmt/format.h>

#include "app/startup_error_report.hpp"
#include "log/log.hpp"

namespace tandrel::app {

std::string startup_failure_text(std::string_view error) {
  return fmt::format("Tandrel failed to start:\n\n{}", error);
}

void report_startup_failure(std::string_view text, const std::function<void(std::string_view)>& show) {
  LOG_ERROR("tandrel_app_lib", "{}", text);
  write_startup_error_report(text);
  // An empty show function means there is no dialog; the log and the file are still written.
  if (show) show(text);
}

}  // namespace tandrel::app
