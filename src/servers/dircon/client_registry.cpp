/*
 * Keeps a server run's clients in a vector behind a shared lock cell; remove_clients erases the
 * listed ids under that lock, skipping absent ones, and returns how many remain.
 */
#include "servers/dircon/client_registry.hpp"

#include <algorithm>

namespace tandrel::servers {

ClientRegistry make_client_registry() { return std::make_shared<runtime::Cell<std::vector<DirconClientEntry>>>(); }

runtime::Task<std::size_t> remove_clients(ClientRegistry clients, std::vector<std::uint64_t> ids) {
  auto held = co_await clients->lock();
  std::erase_if(*held, [&](const DirconClientEntry& e) { return std::ranges::find(ids, e.id) != ids.end(); });
  co_return held->size();
}

}  // namespace tandrel::servers
