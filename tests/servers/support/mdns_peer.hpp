#pragma once
// A bare mDNS endpoint for the namespace tests: sends queries and hears what responders say.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "servers/mdns/dns_message.hpp"
#include "servers/mdns/ipv4.hpp"

namespace tandrel::test {

class MdnsPeer {
 public:
  // On port 5353 joined to 224.0.0.251 on the interface of `interface_address` (a querier and
  // listener like any responder), or, with `port` other than 5353, a legacy querier that only
  // hears unicast answers.
  explicit MdnsPeer(const servers::Ipv4Bytes& interface_address, std::uint16_t port = 5353);
  ~MdnsPeer();
  MdnsPeer(const MdnsPeer&) = delete;
  MdnsPeer& operator=(const MdnsPeer&) = delete;

  // Empty when the socket is ready; the error otherwise.
  const std::string& error() const { return error_; }

  void send(std::span<const std::uint8_t> bytes, const servers::Ipv4Bytes& to, std::uint16_t port = 5353);
  void send(const servers::DnsMessage& message, const servers::Ipv4Bytes& to, std::uint16_t port = 5353);

  // The next response heard (queries, ours included, are skipped), within `limit` of real time.
  std::optional<servers::DnsMessage> next_response(std::chrono::milliseconds limit);
  // The same as the bytes that came, read or not.
  std::optional<std::vector<std::uint8_t>> next_response_bytes(std::chrono::milliseconds limit);

 private:
  int fd_ = -1;
  std::string error_;
};

servers::DnsMessage question(const std::string& name, std::uint16_t type, std::uint16_t id = 0);

}  // namespace tandrel::test
