/*
 * Decides whether to force GDK onto X11: only an unset or empty GDK_BACKEND is replaced.
 */
#include "app/display_backend.hpp"

#include <cstdlib>

namespace tandrel::app {

std::optional<std::string> gdk_backend_to_set(const char* current) {
  // For example, "wayland" yields nothing, while "" or null yields "x11".
  if (current != nullptr && *current != '\0') return std::nullopt;
  return "x11";
}

void prefer_x11_backend() {
  if (auto value = gdk_backend_to_set(std::getenv(kGdkBackendVariable))) {
    ::setenv(kGdkBackendVariable, value->c_str(), 1);
  }
}

}  // namespace tandrel::app
