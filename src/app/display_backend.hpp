#pragma once
// The windows run on X11, through XWayland on a Wayland session: keep-above, window positions and
// synthetic key presses need it. A backend the user chose in GDK_BACKEND is left alone.
#include <optional>
#include <string>

namespace tandrel::app {

inline constexpr const char* kGdkBackendVariable = "GDK_BACKEND";

// The value to give GDK_BACKEND, given its current value (null when unset): "x11" when it is
// unset or empty, else nothing.
std::optional<std::string> gdk_backend_to_set(const char* current);

// Applies the rule above to this process's environment; called before anything starts GTK.
void prefer_x11_backend();

}  // namespace tandrel::app
