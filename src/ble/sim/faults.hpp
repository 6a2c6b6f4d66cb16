#pragma once
// Failure injection for the simulated devices: an operation can be told to fail its next calls,
// or every call, with a text of the test's choosing, optionally only on one characteristic.
// One-shot failures queue up in the order they were asked for.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ble/uuid.hpp"

namespace tandrel::ble::sim {

template <class Op>
class Faults {
 public:
  void fail_next(Op op, std::string text, unsigned times = 1, std::optional<Uuid> on = std::nullopt) {
    if (times > 0) plans_.push_back(Plan{op, on, std::move(text), times, false});
  }
  void fail_always(Op op, std::string text, std::optional<Uuid> on = std::nullopt) {
    plans_.push_back(Plan{op, on, std::move(text), 0, true});
  }
  void clear() { plans_.clear(); }

  // Counts the call; the injected error text when this call is to fail.
  std::optional<std::string> on_call(Op op, std::optional<Uuid> target = std::nullopt) {
    ++calls_[op];
    const auto it = std::find_if(plans_.begin(), plans_.end(),
                                 [&](const Plan& p) { return p.op == op && (!p.on || p.on == target); });
    if (it == plans_.end()) return std::nullopt;
    auto text = it->text;
    if (!it->always && --it->remaining == 0) plans_.erase(it);
    return text;
  }

  unsigned calls(Op op) const {
    const auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
  }

 private:
  struct Plan {
    Op op;
    std::optional<Uuid> on;
    std::string text;
    unsigned remaining = 0;
    bool always = false;
  };
  std::vector<Plan> plans_;
  std::map<Op, unsigned> calls_;
};

}  // namespace tandrel::ble::sim
