#pragma once
// The responder's UDP socket on port 5353, shared with any other responder on the host (avahi on a
// desktop) through address and port reuse.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "servers/mdns/ipv4.hpp"

namespace tandrel::servers {

inline constexpr Ipv4Bytes kMdnsGroup{224, 0, 0, 251};

// The interface that carries an IPv4 address, with the address's network.
struct MdnsInterface {
  unsigned index = 0;
  std::string name;
  Ipv4Bytes address{};
  Ipv4Bytes netmask{};

  // On this interface's network, or a loopback address: a querier the responder may answer by
  // unicast.
  bool is_local(const Ipv4Bytes& peer) const;
};

std::expected<MdnsInterface, std::string> find_interface(const Ipv4Bytes& address);

// A socket file descriptor, closed with its owner.
class MdnsSocket {
 public:
  MdnsSocket() = default;
  explicit MdnsSocket(int fd) : fd_(fd) {}
  MdnsSocket(MdnsSocket&& other) noexcept : fd_(other.release()) {}
  MdnsSocket& operator=(MdnsSocket&& other) noexcept;
  MdnsSocket(const MdnsSocket&) = delete;
  MdnsSocket& operator=(const MdnsSocket&) = delete;
  ~MdnsSocket();

  int fd() const { return fd_; }
  int release();

 private:
  int fd_ = -1;
};

// Bound to 0.0.0.0:5353, joined to 224.0.0.251 on `interface`, sending multicast out of it (TTL
// 255, looped back to other listeners on this host) and receiving only the groups it joined.
std::expected<MdnsSocket, std::string> open_multicast_socket(const MdnsInterface& interface);

// Bound to 127.0.0.1:5353 and joined to nothing: it hears only unicast queries from this host.
std::expected<MdnsSocket, std::string> open_loopback_socket();

// One datagram read without waiting; nothing when none is queued. A datagram longer than
// `buffer` is read and dropped (`truncated`).
struct Datagram {
  std::size_t size = 0;
  bool truncated = false;
  Ipv4Bytes source{};
  std::uint16_t source_port = 0;
  unsigned interface_index = 0;
  bool to_group = false;  // sent to 224.0.0.251 rather than to this host's own address
};
std::expected<std::optional<Datagram>, std::string> receive_datagram(int fd, std::span<std::uint8_t> buffer);

// Sends without waiting; an error text when the datagram could not be sent.
std::expected<void, std::string> send_datagram(int fd, std::span<const std::uint8_t> bytes, const Ipv4Bytes& to,
                                               std::uint16_t port);

}  // namespace tandrel::servers
