/*
 * Finds the source address the kernel would pick for outbound IPv4 traffic. It connects a UDP
 * socket bound to any address to a public one and reads back the local address, and any failing
 * step gives 127.0.0.1.
 */
#include "servers/mdns/local_ipv4.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "util/scoped_fd.hpp"

namespace tandrel::servers {

namespace {

constexpr Ipv4Bytes kLoopback{127, 0, 0, 1};
// Any routable public address serves: connecting a UDP socket only chooses the route.
constexpr Ipv4Bytes kProbeAddress{1, 1, 1, 1};
constexpr std::uint16_t kProbePort = 80;

sockaddr_in ipv4_socket_address(const Ipv4Bytes& address, std::uint16_t port) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  std::memcpy(&out.sin_addr.s_addr, address.data(), 4);
  return out;
}

}  // namespace

Ipv4Bytes local_ipv4() {
  // SOCK_CLOEXEC keeps the descriptor out of child processes.
  util::ScopedFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return kLoopback;
  const auto any = ipv4_socket_address({0, 0, 0, 0}, 0);
  // Port 0 lets the kernel pick any free port; only the address matters here.
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return kLoopback;
  const auto probe = ipv4_socket_address(kProbeAddress, kProbePort);
  // Connecting a datagram socket sends no packet; it only fixes the route and, with it, the local
  // address.
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&probe), sizeof probe) != 0) return kLoopback;
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  // Only an IPv4 local address is accepted.
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.ss_family != AF_INET) {
    return kLoopback;
  }
  Ipv4Bytes address{};
  std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in*>(&local)->sin_addr.s_addr, 4);
  return address;
}

}  // namespace tandrel::servers
