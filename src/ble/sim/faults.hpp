#pragma once
// Failure injection for the simulated devices: each operation can be told to fail its next
// calls, or every call, with a text of the test's choosing.
#include <map>
#include <optional>
#include <string>

namespace tandrel::ble::sim {

template <class Op>
class Faults {
 public:
  void fail_next(Op op, std::string text, unsigned times = 1) { plans_[op] = Plan{std::move(text), times, false}; }
  void fail_always(Op op, std::string text) { plans_[op] = Plan{std::move(text), 0, true}; }
  void clear(Op op) { plans_.erase(op); }
  void clear() { plans_.clear(); }

  // Counts the call; the injected error text when this call is to fail.
  std::optional<std::string> on_call(Op op) {
    ++calls_[op];
    const auto it = plans_.find(op);
    if (it == plans_.end()) return std::nullopt;
    auto text = it->second.text;
    if (!it->second.always && --it->second.remaining == 0) plans_.erase(it);
    return text;
  }

  unsigned calls(Op op) const {
    const auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
  }

 private:
  struct Plan {
    std::string text;
    unsigned remaining = 0;
    bool always = false;
  };
  std::map<Op, Plan> plans_;
  std::map<Op, unsigned> calls_;
};

}  // namespace tandrel::ble::sim
