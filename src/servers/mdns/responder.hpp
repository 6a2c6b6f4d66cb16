#pragma once
// The mDNS responder: one thread of its own that announces a registered service, answers queries
// for it and says goodbye when it shuts down.
//
// It speaks on the interface that carries the address it is given, joined to 224.0.0.251 there.
// Given a loopback address (the machine has no route), or confined by the environment variable
// TANDREL_MDNS_LOOPBACK=1, it binds 127.0.0.1:5353 instead, sends no multicast at all (no
// announcement, no goodbye) and answers only unicast queries from this host. Tests and benchmarks
// that start it outside a network namespace of their own set that variable.
//
// Unicast answers go only to hosts of the local network, and to each address no more often than
// UnicastLimiter allows.
//
// Logs under `tandrel::mdns`.
#include <expected>
#include <memory>
#include <string>

#include "runtime/clock.hpp"
#include "servers/mdns/service_record.hpp"

namespace tandrel::servers {

inline constexpr const char* kMdnsLoopbackEnv = "TANDREL_MDNS_LOOPBACK";

// Whether the environment confines responders to loopback ("1").
bool mdns_confined_to_loopback();

struct ResponderOptions {
  Ipv4Bytes address{};  // the address to advertise, whose interface the responder speaks on
  bool confine_to_loopback = false;
  std::shared_ptr<runtime::Clock> clock;  // the system clock when empty
};

class Responder {
 public:
  // Opens the socket and starts the thread. Fails with the socket's error text.
  static std::expected<std::unique_ptr<Responder>, std::string> create(ResponderOptions options);
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Starts announcing `service` (two announcements, a second apart) and answering for it. One
  // service per responder; a second one, or one after shutdown, is refused.
  std::expected<void, std::string> register_service(ServiceRecord service);

  // Sends the goodbye for the registered service and ends the thread; the destructor does it too.
  // Idempotent.
  void shutdown();

  bool loopback_only() const;

  struct Impl;

 private:
  explicit Responder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tandrel::servers
