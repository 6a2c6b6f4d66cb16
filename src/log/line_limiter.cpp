/*
 * Keeps one window per kind of line in a vector searched linearly by format and target. admit
 * opens, counts and retires windows as lines arrive, while take_ended and take_all collect the
 * counts of windows no later line has retired. Each window's count is handed out once, by
 * whichever of the three reaches it first, and a window that held nothing back is dropped
 * silently.
 */
#include "log/line_limiter.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

namespace tandrel::log {

std::string held_back_text(const HeldBack& held) {
  return fmt::format("Not logged: {} more lines like \"{}\" within {} s", held.count, held.format,
                     LineLimiter::kWindow.count());
}

LineLimiter::Admission LineLimiter::admit(const LineKind& kind, time_point now) {
  Admission admission;
  // Level is not compared, so a kind keeps the level of the line that opened its window.
  auto window = std::ranges::find_if(
      windows_, [&](const Window& w) { return w.held.format == kind.format && w.held.target == kind.target; });
  // An expired window is dropped so that this line opens a fresh one; its count goes back for the
  // caller to log before this line.
  if (window != windows_.end() && now >= window->opened + kWindow) {
    if (window->held.count > 0) admission.ended = window->held;
    windows_.erase(window);
    window = windows_.end();
  }
  if (window == windows_.end()) {
    windows_.push_back(Window{HeldBack{kind.level, std::string(kind.target), std::string(kind.format), 0}, now, 0});
    window = std::prev(windows_.end());
  }
  if (window->passed < kLinesPerWindow) {
    ++window->passed;
    admission.pass = true;
  } else if (window->held.count++ == 0) {
    admission.summary_due = window->opened + kWindow;
  }
  return admission;
}

std::vector<HeldBack> LineLimiter::take_ended(time_point now) {
  std::vector<HeldBack> ended;
  std::erase_if(windows_, [&](Window& w) {
    // A window ending exactly at now counts as ended, matching the >= in admit.
    if (now < w.opened + kWindow) return false;
    if (w.held.count > 0) ended.push_back(std::move(w.held));
    return true;
  });
  return ended;
}

std::vector<HeldBack> LineLimiter::take_all() {
  std::vector<HeldBack> all;
  for (auto& w : windows_) {
    if (w.held.count > 0) all.push_back(std::move(w.held));
  }
  windows_.clear();
  return all;
}

}  // namespace tandrel::log
