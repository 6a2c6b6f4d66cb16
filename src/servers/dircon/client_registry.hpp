#pragma once
// The connected clients of one DirCon server run, in the order they were accepted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/cell.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "servers/dircon/dircon_frame.hpp"
#include "servers/gatt/client_state.hpp"

namespace tandrel::servers {

inline constexpr std::size_t kClientQueueCapacity = 32;
// Sound behaviour: connections beyond this many are closed at accept.
inline constexpr std::size_t kMaxClients = 16;

struct DirconClientEntry {
  std::uint64_t id = 0;
  // Buffers of whole notification frames; only the notifier puts, never waiting.
  runtime::Sender<FrameBytes> tx;
  SharedClientState state;
};

using ClientRegistry = std::shared_ptr<runtime::Cell<std::vector<DirconClientEntry>>>;

ClientRegistry make_client_registry();

// Removes every entry whose id is listed (dropping its queue sender); the number left.
runtime::Task<std::size_t> remove_clients(ClientRegistry clients, std::vector<std::uint64_t> ids);

}  // namespace tandrel::servers
