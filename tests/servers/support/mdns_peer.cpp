/*
 * A bare UDP endpoint for tests that sends DNS packets and waits for responses. The constructor
 * binds the port on every address with address and port reuse. It joins the mDNS group only on
 * port 5353 and always sets the outgoing multicast interface. It stops at the first failing step
 * and leaves the reason in `error_`. `next_response_bytes` waits on a real-time deadline for the
 * next datagram with the response bit set. `next_response` loops over it until something parses as
 * a DNS message.
 */
#include "servers/support/mdns_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "servers/mdns/mdns_socket.hpp"

namespace tandrel::test {

namespace {

in_addr to_in_addr(const servers::Ipv4Bytes& address) {
  in_addr out{};
  // Copies the four bytes as they are, so `Ipv4Bytes` is already in network order.
  std::memcpy(&out.s_addr, address.data(), 4);
  return out;
}

}  // namespace

MdnsPeer::MdnsPeer(const servers::Ipv4Bytes& interface_address, std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  // `local.sin_addr` is left zero, so the socket is bound on every address.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    error_ = std::string("bind: ") + std::strerror(errno);
    return;
  }
  ip_mreqn membership{};
  membership.imr_multiaddr = to_in_addr(servers::kMdnsGroup);
  membership.imr_address = to_in_addr(interface_address);
  // Only a peer on 5353 joins the group; on any other port it hears unicast replies alone.
  if (port == 5353 && ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
    error_ = std::string("join: ") + std::strerror(errno);
    return;
  }
  // The same `ip_mreqn` selects `interface_address` as the source interface for multicast sent
  // from here.
  if (::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &membership, sizeof membership) != 0) {
    error_ = std::string("IP_MULTICAST_IF: ") + std::strerror(errno);
  }
}

MdnsPeer::~MdnsPeer() {
  if (fd_ >= 0) ::close(fd_);
}

void MdnsPeer::send(std::span<const std::uint8_t> bytes, const servers::Ipv4Bytes& to, std::uint16_t port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr = to_in_addr(to);
  ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
}

void MdnsPeer::send(const servers::DnsMessage& message, const servers::Ipv4Bytes& to, std::uint16_t port) {
  // Dereferenced unchecked: test messages are expected to encode.
  send(*servers::encode_dns_message(message), to, port);
}

std::optional<servers::DnsMessage> MdnsPeer::next_response(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is clamped at zero so an expired deadline reaches `next_response_bytes`
    // as 0 and returns empty.
    auto bytes = next_response_bytes(std::max(left, std::chrono::milliseconds(0)));
    if (!bytes) return std::nullopt;
    // A response that does not parse is skipped and waiting continues until the deadline.
    if (auto message = servers::parse_dns_message(*bytes)) return std::move(*message);
  }
}

std::optional<std::vector<std::uint8_t>> MdnsPeer::next_response_bytes(std::chrono::milliseconds limit) {
  // Room for the largest datagram, so that an oversized response is heard as it is.
  constexpr std::size_t kLargestDatagram = 65536;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::uint8_t> buffer(kLargestDatagram);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fd_, POLLIN, 0};
    // A poll timeout, error or interruption just loops back to the deadline check.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
    // Queries (ours included) have the header's response bit clear.
    if (got < 12 || (buffer[2] & 0x80) == 0) continue;
    // Trims the full-size buffer to the datagram's length.
    buffer.resize(static_cast<std::size_t>(got));
    return buffer;
  }
}

servers::DnsMessage question(const std::string& name, std::uint16_t type, std::uint16_t id) {
  servers::DnsMessage message;
  message.id = id;
  // The unicast-response bit is left clear, so this asks for a multicast answer.
  message.questions.push_back({*servers::parse_dotted_name(name), type, servers::kClassIn, false});
  return message;
}

}  // namespace tandrel::test
