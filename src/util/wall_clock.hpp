#pragma once
// The wall clock of logging and crash reports; tests pass one they drive.
#include <chrono>
#include <functional>

namespace tandrel::util {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

inline WallClock system_wall_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

}  // namespace tandrel::util
