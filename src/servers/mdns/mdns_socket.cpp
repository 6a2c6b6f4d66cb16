#include "servers/mdns/mdns_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <fmt/format.h>

namespace tandrel::servers {

namespace {

using Fault = std::unexpected<std::string>;

// Takes errno before anything else can change it.
std::string system_error(std::string_view what, int error) { return fmt::format("{}: {}", what, std::strerror(error)); }
// Reads errno as it is at the call; where formatting must run first, callers save errno and use
// the two-argument form.
std::string system_error(const char* what) { return system_error(what, errno); }

in_addr to_in_addr(const Ipv4Bytes& address) {
  in_addr out{};
  std::memcpy(&out.s_addr, address.data(), 4);
  return out;
}

Ipv4Bytes from_in_addr(in_addr address) {
  Ipv4Bytes out{};
  std::memcpy(out.data(), &address.s_addr, 4);
  return out;
}

template <class T>
std::expected<void, std::string> set_option(int fd, int level, int name, const T& value, const char* what) {
  if (::setsockopt(fd, level, name, &value, sizeof value) != 0) return Fault(system_error(what));
  return {};
}

// A non-blocking UDP socket that shares port 5353 and reports the interface of each datagram.
std::expected<MdnsSocket, std::string> open_shared(const Ipv4Bytes& bind_address) {
  MdnsSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return Fault(system_error("socket"));
  const int on = 1;
  // Both options let this socket share 5353 with other mDNS software on the host; without them,
  // bind can fail while another responder holds the port.
  for (auto [name, what] : {std::pair{SO_REUSEADDR, "SO_REUSEADDR"}, std::pair{SO_REUSEPORT, "SO_REUSEPORT"}}) {
    if (auto set = set_option(socket.fd(), SOL_SOCKET, name, on, what); !set) return Fault(set.error());
  }
  // Makes recvmsg attach the arrival interface and destination address, which receive_datagram
  // reads.
  if (auto set = set_option(socket.fd(), IPPROTO_IP, IP_PKTINFO, on, "IP_PKTINFO"); !set) return Fault(set.error());
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(5353);
  local.sin_addr = to_in_addr(bind_address);
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    // errno is saved before fmt::format and ipv4_text run.
    const int error = errno;
    return Fault(system_error(fmt::format("bind {}:5353", ipv4_text(bind_address)), error));
  }
  return socket;
}

}  // namespace

// A loopback peer always counts; otherwise the peer must match the interface address on every bit
// set in the netmask, so with a /24 mask only the last byte may differ.
bool MdnsInterface::is_local(const Ipv4Bytes& peer) const {
  if (is_loopback(peer)) return true;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((peer[i] & netmask[i]) != (address[i] & netmask[i])) return false;
  }
  return true;
}

std::expected<MdnsInterface, std::string> find_interface(const Ipv4Bytes& address) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return Fault(system_error("getifaddrs"));
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owned(list, ::freeifaddrs);
  // The first IPv4 entry with exactly this address wins; entries without an address or netmask are
  // skipped.
  for (auto* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (from_in_addr(in->sin_addr) != address) continue;
    MdnsInterface found;
    found.index = ::if_nametoindex(entry->ifa_name);
    // if_nametoindex returns 0 on failure, and 0 is not a valid index.
    if (found.index == 0) return Fault(system_error("if_nametoindex"));
    found.name = entry->ifa_name;
    found.address = address;
    found.netmask = from_in_addr(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr);
    return found;
  }
  return Fault(fmt::format("no interface has the address {}", ipv4_text(address)));
}

MdnsSocket& MdnsSocket::operator=(MdnsSocket&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor held so far before taking the other's; release leaves `other` at -1,
    // so its destructor closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

MdnsSocket::~MdnsSocket() {
  if (fd_ >= 0) ::close(fd_);
}

int MdnsSocket::release() { return std::exchange(fd_, -1); }

std::expected<MdnsSocket, std::string> open_multicast_socket(const MdnsInterface& interface) {
  // Bound to the any address so that datagrams sent to the group arrive, not only those sent to
  // the interface's own address.
  auto socket = open_shared({0, 0, 0, 0});
  if (!socket) return socket;
  const int fd = socket->fd();
  ip_mreqn membership{};
  membership.imr_multiaddr = to_in_addr(kMdnsGroup);
  membership.imr_address = to_in_addr(interface.address);
  membership.imr_ifindex = static_cast<int>(interface.index);
  // mDNS packets go out with TTL 255, which lets receivers tell that a packet came from the local
  // link.
  const unsigned char ttl = 255;
  // Loopback on lets other mDNS software on this host hear what is sent.
  const unsigned char loop = 1;
  // 0 limits delivery to groups joined on this socket, not every group joined elsewhere on the
  // host.
  const int all_groups = 0;
  // The list is built first, so all five setsockopt calls run before any result is checked; the
  // first failure in list order is reported.
  for (auto set : {set_option(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, membership, "join 224.0.0.251"),
                   set_option(fd, IPPROTO_IP, IP_MULTICAST_IF, membership, "IP_MULTICAST_IF"),
                   set_option(fd, IPPROTO_IP, IP_MULTICAST_TTL, ttl, "IP_MULTICAST_TTL"),
                   set_option(fd, IPPROTO_IP, IP_MULTICAST_LOOP, loop, "IP_MULTICAST_LOOP"),
                   set_option(fd, IPPROTO_IP, IP_MULTICAST_ALL, all_groups, "IP_MULTICAST_ALL")}) {
    if (!set) return Fault(set.error());
  }
  return socket;
}

std::expected<MdnsSocket, std::string> open_loopback_socket() { return open_shared({127, 0, 0, 1}); }

std::expected<std::optional<Datagram>, std::string> receive_datagram(int fd, std::span<std::uint8_t> buffer) {
  sockaddr_in from{};
  iovec io{buffer.data(), buffer.size()};
  // Room for one in_pktinfo message, aligned as cmsghdr requires.
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t got = ::recvmsg(fd, &message, MSG_DONTWAIT);
  if (got < 0) {
    // Nothing is waiting, or a signal cut the call short: reported as no datagram, not as an
    // error.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
    return Fault(system_error("recvmsg"));
  }
  Datagram datagram;
  datagram.size = static_cast<std::size_t>(got);
  // Set when the datagram was larger than the buffer; size then counts only the bytes kept.
  datagram.truncated = (message.msg_flags & MSG_TRUNC) != 0;
  datagram.source = from_in_addr(from.sin_addr);
  datagram.source_port = ntohs(from.sin_port);
  for (auto* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      datagram.interface_index = static_cast<unsigned>(info.ipi_ifindex);
      // True when the datagram was addressed to the multicast group rather than sent straight to
      // this host.
      datagram.to_group = from_in_addr(info.ipi_addr) == kMdnsGroup;
    }
  }
  return datagram;
}

std::expected<void, std::string> send_datagram(int fd, std::span<const std::uint8_t> bytes, const Ipv4Bytes& to,
                                               std::uint16_t port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr = to_in_addr(to);
  // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE, and MSG_DONTWAIT makes a full send
  // buffer an error instead of a wait.
  const ssize_t sent = ::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&target), sizeof target);
  if (sent < 0) {
    const int error = errno;
    return Fault(system_error(fmt::format("send to {}:{}", ipv4_text(to), port), error));
  }
  return {};
}

}  // namespace tandrel::servers
