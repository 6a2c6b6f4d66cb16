#pragma once
// The size a window opens at, before the window manager or the page changes it.
namespace tandrel::webview {

struct WindowSize {
  int width = 0;
  int height = 0;

  bool operator==(const WindowSize&) const = default;
};

// The configured size where it fits the monitor's work area, else the work area's in that
// direction, never below the window's minimum: on a small screen a window opens within reach
// (its buttons and status bar on screen) instead of running off its bottom. A work area that
// is not known (zero or less) leaves the configured size.
WindowSize first_window_size(WindowSize configured, WindowSize minimum, WindowSize work_area);

}  // namespace tandrel::webview
