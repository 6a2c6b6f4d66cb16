/*
 * Builds loopback TCP peers for server tests. free_tcp_port asks the kernel for an unused port by
 * binding to port 0. LoopbackClient wraps one connected socket and records its own local address.
 * churn_loopback runs threads that each repeatedly open, talk through and close a LoopbackClient,
 * counting failed connects.
 */
#include "support/loopback_peers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tandrel::test {

namespace {

// Port 0 here lets bind choose an ephemeral port; every field is in network byte order.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// The kernel picks the port at bind, and getsockname reads it back; closing the socket frees the
// port again without reserving it.
std::uint16_t free_tcp_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  auto address = loopback(0);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

LoopbackClient::LoopbackClient(std::uint16_t port, int receive_buffer) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  const auto server = loopback(port);
  connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
  peer_ = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
}

LoopbackClient::~LoopbackClient() { close(); }

void LoopbackClient::send(std::string_view bytes) const {
  (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void LoopbackClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int churn_loopback(std::uint16_t port, int peers, int rounds, std::string_view chatter,
                   const std::function<void(int peer)>& after_round) {
  std::atomic<int> refused = 0;
  std::vector<std::thread> threads;
  for (int peer = 0; peer < peers; ++peer) {
    threads.emplace_back([&, peer] {
      for (int round = 0; round < rounds; ++round) {
        LoopbackClient client(port);
        if (client.connected()) {
          // Chatter goes out in 30-byte pieces, so 70 bytes go as 30, 30 and 10.
          for (std::size_t at = 0; at < chatter.size(); at += 30) client.send(chatter.substr(at, 30));
        } else {
          ++refused;
        }
        // Closing before after_round lets the callback see the server's reaction to a finished
        // connection.
        client.close();
        if (after_round) after_round(peer);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return refused.load();
}

}  // namespace tandrel::test
