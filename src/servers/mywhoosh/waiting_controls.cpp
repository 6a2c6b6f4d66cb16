/*
 * Keeps waiting controls in a deque in arrival order, oldest at the front: drop_stale trims from
 * the front, add trims before checking for room, and pop hands out the oldest.
 */
#include "servers/mywhoosh/waiting_controls.hpp"

#include <utility>

namespace tandrel::servers {

bool WaitingControls::add(nlohmann::json control, time_point queued, time_point now) {
  drop_stale(now);
  if (controls_.size() >= kMaxWaitingControls) return false;
  controls_.push_back({std::move(control), queued});
  return true;
}

std::size_t WaitingControls::drop_stale(time_point now) {
  std::size_t dropped = 0;
  // Strictly older than 5 s: one queued at t=0 stays at now=5 s and goes just after. Only the
  // front is checked, so the loop stops at the first fresh control.
  while (!controls_.empty() && now - controls_.front().queued > kMaxControlAge) {
    controls_.pop_front();
    ++dropped;
  }
  return dropped;
}

std::optional<nlohmann::json> WaitingControls::pop() {
  if (controls_.empty()) return std::nullopt;
  auto control = std::move(controls_.front().control);
  controls_.pop_front();
  return control;
}

}  // namespace tandrel::servers
