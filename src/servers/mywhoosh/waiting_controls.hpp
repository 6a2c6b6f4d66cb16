#pragma once
// The controls that wait for a MyWhoosh client, with the time each was queued.
//
// A control is worth sending only while it is fresh: a U-turn or a Stop pressed minutes ago must
// not fire when the game connects. So a control waits at most 5 s, and at most 32 wait at once; a
// control that finds 32 fresh ones waiting is refused.
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

#include <nlohmann/json.hpp>

#include "runtime/clock.hpp"

namespace tandrel::servers {

inline constexpr std::size_t kMaxWaitingControls = 32;
inline constexpr auto kMaxControlAge = std::chrono::seconds(5);

class WaitingControls {
 public:
  using time_point = runtime::Clock::time_point;

  // False when the control was refused.
  bool add(nlohmann::json control, time_point queued, time_point now);
  // Drops the controls older than 5 s at `now`; returns how many.
  std::size_t drop_stale(time_point now);
  // The oldest waiting control.
  std::optional<nlohmann::json> pop();
  std::size_t size() const { return controls_.size(); }

 private:
  struct Waiting {
    nlohmann::json control;
    time_point queued;
  };
  std::deque<Waiting> controls_;
};

}  // namespace tandrel::servers
