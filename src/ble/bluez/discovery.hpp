#pragma once
// BlueZ's discovery, shared by everyone who scans. BlueZ keeps one discovery session per D-Bus
// client, so the controller task, the trainer loop and the scan commands, which all scan through
// this one connection, would stop each other's scans. Instead each start is counted: discovery
// runs while one start is not yet matched by a stop, and runs again on a new adapter when the one
// it ran on went away (bluetoothd restarted, the adapter was replaced).
#include <optional>
#include <string>
#include <vector>

#include "ble/bluez/bus_await.hpp"

namespace tandrel::ble::bluez {

class Session;

class Discovery {
 public:
  explicit Discovery(Session& session) : session_(session) {}

  // Replies once discovery runs on `adapter_path` (or on the adapter that replaced it), or with
  // the reason it could not start; a failed start is not counted.
  void start(const std::string& adapter_path, Reply<void> reply);
  // Replies at once while other starts are still counted; the last stop ends the discovery and
  // replies with BlueZ's answer. A stop without a counted start does nothing.
  void stop(Reply<void> reply);

  // The adapter it ran on is gone or powered off.
  void lost(const std::string& adapter_path);
  // An adapter came up or was powered on: discovery resumes when it is wanted.
  void adapter_available();
  // bluetoothd or the bus went away: nothing runs any more.
  void reset();
  // The session ends: every waiting start and stop fails.
  void close();

  unsigned users() const { return users_; }
  bool running() const { return running_.has_value(); }

 private:
  void pump();
  void finish_starts(const CentralResult<>& result);
  void finish_stops(const CentralResult<>& result);

  Session& session_;
  unsigned users_ = 0;
  std::string adapter_;
  std::optional<std::string> running_;  // the adapter our discovery runs on
  bool busy_ = false;                   // a StartDiscovery or StopDiscovery in flight
  bool closed_ = false;
  std::vector<Reply<void>> starting_;
  std::vector<Reply<void>> stopping_;
};

}  // namespace tandrel::ble::bluez
