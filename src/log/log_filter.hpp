#pragma once
// Which records pass: a default level plus per-target levels, from directives such as
// "info,tandrel_app_lib::ble=debug".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace tandrel::log {

inline constexpr const char* kLogFilterVariable = "TANDREL_LOG";

class LogFilter {
 public:
  // info for everything, warn for the protocol and device layers that talk a lot at info:
  // tandrel::http, tandrel::mdns, tandrel::bluez, tandrel::http_client, tandrel::websocket.
  static LogFilter default_filter();

  // Comma-separated `level` and `target=level` directives; nullopt when any is invalid.
  static std::optional<LogFilter> parse(std::string_view directives);

  // The filter the variable's value asks for: the default when unset, empty or invalid.
  static LogFilter from_variable(const char* value);

  // A target directive covers its own target and every target below it on "::" boundaries; the
  // longest covering directive decides. Without one, the bare level applies (off when none given).
  bool enabled(log::Level level, std::string_view target) const;

  // The most verbose level any directive allows.
  log::Level max_level() const;

 private:
  struct Directive {
    std::string target;
    log::Level level;
  };
  log::Level fallback_ = log::Level::Off;
  std::vector<Directive> directives_;  // longest target first
};

std::optional<log::Level> parse_log_level(std::string_view text);

}  // namespace tandrel::log
