#pragma once
// One cycling app's connection: answers its requests, writes the notifier's buffers to it, and
// takes itself out of the registry when it ends.
#include <cstdint>
#include <memory>
#include <string>

#include "ble/devices/trainer.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/channel.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "servers/dircon/client_registry.hpp"
#include "servers/dircon/dircon_connection.hpp"
#include "servers/dircon/dircon_frame.hpp"
#include "servers/dircon/dircon_gears.hpp"
#include "servers/peer_log.hpp"

namespace tandrel::servers {

struct ClientSession {
  std::shared_ptr<Socket> socket;
  std::string peer;
  std::string cycling_app;
  ClientRegistry clients;
  ble::TrainerSlot trainer;
  GearCell gears;
  runtime::CancellationToken token;
  runtime::Receiver<FrameBytes> rx;
  SharedClientState state;
  std::uint64_t id = 0;
  std::shared_ptr<runtime::Clock> clock;
  std::shared_ptr<PeerLog> lines;    // the server's
  std::shared_ptr<LastHeard> heard;  // shared with the client's registry entry
};

runtime::Task<void> dircon_client(ClientSession session);

// The frames that answer one request, in the order they are written.
runtime::Task<std::vector<FrameBytes>> answer_request(const DirconFrame& frame, SharedClientState state, GearCell gears,
                                                      ble::TrainerSlot trainer, std::shared_ptr<PeerLog> lines);

// MyWhoosh and Rouvy are greeted with a zero Indoor Bike Data notification.
bool greets_with_bike_data(const std::string& cycling_app);

}  // namespace tandrel::servers
