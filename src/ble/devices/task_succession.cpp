#include "ble/devices/task_succession.hpp"

#include <map>
#include <mutex>

namespace tandrel::ble {

namespace {

struct Line {
  std::mutex mutex;
  // Keyed by the owner's identity; a weak key keeps a freed owner's address from being mistaken
  // for a new one.
  std::map<std::weak_ptr<void>, std::shared_ptr<runtime::Receiver<std::monostate>>, std::owner_less<>> last;
};

Line& line() {
  static Line* instance = new Line();
  return *instance;
}

}  // namespace

runtime::Task<void> TaskTurn::predecessor_ended() {
  if (!predecessor_) co_return;
  for (;;) {
    // Nothing is ever sent: the channel ends when the last holder lets go.
    auto item = co_await predecessor_->recv();
    if (!item) co_return;
  }
}

Succession next_in_line(const std::shared_ptr<void>& owner) {
  auto [tx, rx] = runtime::channel<std::monostate>(1);
  auto mine = std::make_shared<runtime::Receiver<std::monostate>>(std::move(rx));
  auto& l = line();
  const std::lock_guard lock(l.mutex);
  std::erase_if(l.last, [](const auto& entry) { return entry.first.expired(); });
  auto& slot = l.last[std::weak_ptr<void>(owner)];
  auto previous = std::exchange(slot, std::move(mine));
  return Succession{TaskTurn(std::move(previous)), std::move(tx)};
}

}  // namespace tandrel::ble
