#include "servers/dircon/client_registry.hpp"

#include <algorithm>

namespace tandrel::servers {

ClientRegistry make_client_registry() { return std::make_shared<runtime::Cell<std::vector<DirconClientEntry>>>(); }

runtime::Task<std::size_t> remove_clients(ClientRegistry clients, std::vector<std::uint64_t> ids) {
  auto held = co_await clients->lock();
  std::erase_if(*held, [&](const DirconClientEntry& e) { return std::ranges::find(ids, e.id) != ids.end(); });
  co_return held->size();
}

std::optional<std::size_t> quietest_for_replacing(const std::vector<DirconClientEntry>& clients,
                                                  runtime::Clock::time_point now) {
  std::optional<std::size_t> quietest;
  runtime::Clock::time_point earliest;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const auto heard = clients[i].heard->get();
    if (now - heard < kQuietBeforeReplaced) continue;
    if (!quietest || heard < earliest) {
      quietest = i;
      earliest = heard;
    }
  }
  return quietest;
}

}  // namespace tandrel::servers
