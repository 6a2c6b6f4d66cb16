#include "app/log.hpp"

#include <cstdio>

// Placeholder until the logging outputs are installed: records go to standard error.
namespace tandrel::log::detail {

std::atomic<int> max_level{static_cast<int>(Level::Info)};

bool target_enabled(Level, std::string_view) { return true; }

void dispatch(Level, std::string_view target, std::string message, const char*, int) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(target.size()), target.data(), message.c_str());
}

}  // namespace tandrel::log::detail
