#pragma once
// Limits the unicast answers the responder sends to each address. A query's source address is
// not checked by anyone, so without a limit a peer could make the responder send answer after
// answer to any host of the local network. Each address may have a burst of answers and then one
// per interval (a token bucket, kept as the time its bucket is full again).
//
// The table of addresses is bounded: when it is full, addresses whose bucket has filled again are
// forgotten, and when none has, a new address gets no answer until one has. An address that is
// being limited is never forgotten early, so spraying queries from made-up addresses cannot
// lift the limit on another.
//
// A value type with no clock and no lock: the caller passes the time and guards it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "servers/mdns/ipv4.hpp"

namespace tandrel::servers {

class UnicastLimiter {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  static constexpr std::size_t kBurst = 10;
  static constexpr std::chrono::milliseconds kInterval{200};
  static constexpr std::size_t kMaxAddresses = 1024;

  // Whether an answer to `address` may go out at `now`; counts it when it may.
  bool admit(const Ipv4Bytes& address, time_point now);

  // How many addresses the table holds.
  std::size_t addresses() const { return full_again_.size(); }

 private:
  // When each address's bucket is full again; an address absent has a full bucket.
  std::unordered_map<std::uint32_t, time_point> full_again_;
};

}  // namespace tandrel::servers
