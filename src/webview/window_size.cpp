/*
 * Fits each dimension separately: the configured value is capped at the work area, then raised to
 * the minimum, and a work area of zero or less leaves it as configured.
 */
#include "webview/window_size.hpp"

#include <algorithm>

namespace tandrel::webview {

namespace {

int fit(int configured, int minimum, int available) {
  if (available <= 0) return configured;
  // The minimum wins over the work area: configured 1200, minimum 900 and available 800 give 900.
  return std::max(std::min(configured, available), minimum);
}

}  // namespace

WindowSize first_window_size(WindowSize configured, WindowSize minimum, WindowSize work_area) {
  return {fit(configured.width, minimum.width, work_area.width),
          fit(configured.height, minimum.height, work_area.height)};
}

}  // namespace tandrel::webview
