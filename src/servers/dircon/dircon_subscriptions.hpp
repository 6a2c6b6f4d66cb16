#pragma once
// A client's EnableNotifications requests: the notification flags they set in its state, and
// their replies.
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/task.hpp"
#include "servers/dircon/dircon_frame.hpp"
#include "servers/gatt/client_state.hpp"
#include "servers/peer_log.hpp"

namespace tandrel::servers {

// Records the flag under the client's write lock; the reply, then for an enabled Indoor Bike
// Data a zero notification. Its lines go to the server's peer log.
runtime::Task<std::vector<FrameBytes>> reply_enable_notifications(std::uint8_t seq, std::vector<std::uint8_t> body,
                                                                  SharedClientState client,
                                                                  std::shared_ptr<PeerLog> lines);

}  // namespace tandrel::servers
