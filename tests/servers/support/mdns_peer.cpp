#include "servers/support/mdns_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "servers/mdns/mdns_socket.hpp"

namespace tandrel::test {

namespace {

in_addr to_in_addr(const servers::Ipv4Bytes& address) {
  in_addr out{};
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
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    error_ = std::string("bind: ") + std::strerror(errno);
    return;
  }
  ip_mreqn membership{};
  membership.imr_multiaddr = to_in_addr(servers::kMdnsGroup);
  membership.imr_address = to_in_addr(interface_address);
  if (port == 5353 && ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
    error_ = std::string("join: ") + std::strerror(errno);
    return;
  }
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
  send(*servers::encode_dns_message(message), to, port);
}

std::optional<servers::DnsMessage> MdnsPeer::next_response(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::uint8_t> buffer(servers::kMaxPacketSize);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (got <= 0) continue;
    auto message = servers::parse_dns_message(std::span(buffer.data(), static_cast<std::size_t>(got)));
    if (message && message->is_response()) return std::move(*message);
  }
}

servers::DnsMessage question(const std::string& name, std::uint16_t type, std::uint16_t id) {
  servers::DnsMessage message;
  message.id = id;
  message.questions.push_back({*servers::parse_dotted_name(name), type, servers::kClassIn, false});
  return message;
}

}  // namespace tandrel::test
