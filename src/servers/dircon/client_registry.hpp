#pragma once
// The connected clients of one DirCon server run, in the order they were accepted.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/cell.hpp"
#include "runtime/channel.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "servers/dircon/client_places.hpp"
#include "servers/dircon/dircon_frame.hpp"
#include "servers/gatt/client_state.hpp"

namespace tandrel::servers {

inline constexpr std::size_t kClientQueueCapacity = 32;

// When a client last sent a whole frame (its acceptance until its first). Its session writes it
// and the server reads it while choosing whom to close, so it needs no lock.
class LastHeard {
 public:
  explicit LastHeard(runtime::Clock::time_point at) : ticks_(at.time_since_epoch().count()) {}
  void set(runtime::Clock::time_point at) { ticks_.store(at.time_since_epoch().count(), std::memory_order_relaxed); }
  runtime::Clock::time_point get() const {
    return runtime::Clock::time_point(runtime::Clock::duration(ticks_.load(std::memory_order_relaxed)));
  }

 private:
  std::atomic<runtime::Clock::duration::rep> ticks_;
};

struct DirconClientEntry {
  std::uint64_t id = 0;
  // Buffers of whole notification frames; only the notifier puts, never waiting. Dropping the
  // entry closes the queue, which ends the client's session at its next wait.
  runtime::Sender<FrameBytes> tx;
  SharedClientState state;
  std::string peer;     // for the log
  std::string address;  // the remote IP, whose share of the places this one counts toward
  std::shared_ptr<LastHeard> heard;
};

using ClientRegistry = std::shared_ptr<runtime::Cell<std::vector<DirconClientEntry>>>;

ClientRegistry make_client_registry();

// Removes every entry whose id is listed (dropping its queue sender); the number left.
runtime::Task<std::size_t> remove_clients(ClientRegistry clients, std::vector<std::uint64_t> ids);

}  // namespace tandrel::servers
