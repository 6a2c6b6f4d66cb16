#pragma once
// Peers of a server under test, on loopback only: a free port, a client, and peers that connect,
// send a few bytes and close, again and again.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tandrel::test {

// A TCP port that nothing listens on right now.
std::uint16_t free_tcp_port();

// A connection to 127.0.0.1:`port`, closed when the value goes or by close().
class LoopbackClient {
 public:
  // `receive_buffer` > 0 sets SO_RCVBUF before connecting.
  explicit LoopbackClient(std::uint16_t port, int receive_buffer = 0);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return connected_; }
  // How the server names this client in its log: "127.0.0.1:<port>".
  const std::string& peer() const { return peer_; }
  // -1 once closed.
  int fd() const { return fd_; }
  void send(std::string_view bytes) const;
  void close();

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string peer_;
};

// `peers` threads at once, each connecting to 127.0.0.1:`port` `rounds` times, sending `chatter`
// and closing; `after_round`, when given, runs on the peer's thread after each of its rounds.
// Returns once every peer has finished, with the number of connections that were refused.
int churn_loopback(std::uint16_t port, int peers, int rounds, std::string_view chatter,
                   const std::function<void(int peer)>& after_round = {});

}  // namespace tandrel::test
