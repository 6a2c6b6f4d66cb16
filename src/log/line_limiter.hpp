#pragma once
// Keeps a flood of like lines out of the log. Of each kind of line, at most 5 pass in a window of
// 10 s that opens with the kind's first line; the rest are counted, and when the window has ended
// its count becomes one summary line. A kind with nothing held back logs exactly as it would
// without the limiter.
//
// A value type with no clock and no lock: the caller passes the time and guards it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace tandrel::log {

// A kind of line is its format text under its target; the level is the one its summary takes.
struct LineKind {
  Level level;
  std::string_view target;
  std::string_view format;
};

// The lines of one kind that a window held back.
struct HeldBack {
  Level level;
  std::string target;
  std::string format;
  std::uint64_t count = 0;
  bool operator==(const HeldBack&) const = default;
};

// The summary line of `held`.
std::string held_back_text(const HeldBack& held);

class LineLimiter {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  static constexpr std::size_t kLinesPerWindow = 5;
  static constexpr std::chrono::seconds kWindow{10};

  struct Admission {
    bool pass = false;
    // The kind's previous window, which held lines back: its summary goes before this line.
    std::optional<HeldBack> ended;
    // Set for the first line a window holds back: when that window's summary falls due.
    std::optional<time_point> summary_due;
  };

  Admission admit(const LineKind& kind, time_point now);

  // What the windows that have ended by `now` held back; those windows are forgotten.
  std::vector<HeldBack> take_ended(time_point now);

  // What every window held back so far, ended or not, for an owner that goes away.
  std::vector<HeldBack> take_all();

 private:
  struct Window {
    HeldBack held;
    time_point opened;
    std::size_t passed = 0;
  };
  std::vector<Window> windows_;
};

}  // namespace tandrel::log
