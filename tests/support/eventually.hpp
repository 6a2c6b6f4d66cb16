#pragma once
// Waiting on something a real process, window or page does when nothing tells the test: the
// condition is checked until it holds. The limit only ends a wait that has failed, so it is
// generous enough for a machine loaded by parallel builds.
#include <chrono>
#include <thread>

namespace tandrel::test {

inline constexpr std::chrono::seconds kEventLimit{90};

template <typename Condition>
bool eventually(Condition&& holds, std::chrono::milliseconds limit = kEventLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tandrel::test
