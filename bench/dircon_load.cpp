// Load run of the DirCon server on loopback, outside the test suite:
//   tandrel_dircon_load [seconds]        default 60
// Opens 64 connections from 16 loopback addresses (16 are served, the rest must be closed at
// once), subscribes the served ones to Indoor Bike Data, lets one of them stop reading, and counts
// for `seconds` the notifications each of the others receives (one a second is expected). Reports
// the counts and the process's resident memory at the start, the middle and the end of the run.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "servers/dircon/dircon_frame.hpp"
#include "servers/dircon/dircon_server.hpp"
#include "servers/gatt/gatt_uuids.hpp"
#include "state/app_state.hpp"

namespace {

using namespace tandrel;
using namespace std::chrono_literals;

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 10, '\n');
  }
  return -1;
}

std::uint16_t free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

// A connection from 127.0.0.`host`.
int connect_to(std::uint16_t port, int host) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<std::uint32_t>(host));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool read_exact(int fd, std::size_t count) {
  std::vector<std::uint8_t> in(count);
  std::size_t got = 0;
  while (got < count) {
    const auto n = ::recv(fd, in.data() + got, count - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  // The load stays on this machine: the server's mDNS advertisement answers on loopback only.
  ::setenv("TANDREL_MDNS_LOOPBACK", "1", 1);
  runtime::Runtime runtime(4);
  auto clock = std::make_shared<runtime::SystemClock>();
  auto state = state::make_app_state(config::AppConfig{});
  auto trainer = runtime::make_slot<std::shared_ptr<ble::Trainer>>();
  const auto port = free_port();
  auto handle = servers::start_dircon_server(port, "Zwift", {runtime.executor(), state, trainer, nullptr, clock},
                                             {34, 50}, {28, 25, 23, 21, 19, 17, 15, 14, 13, 12, 11});
  if (!handle) {
    std::fprintf(stderr, "start failed: %s\n", handle.error().c_str());
    return 1;
  }
  std::this_thread::sleep_for(200ms);

  // 64 connections, one after the other; the server admits them in order. Sixteen hosts, so no
  // host's share of the places is what limits them.
  std::vector<int> fds;
  for (int i = 0; i < 64; ++i) fds.push_back(connect_to(port, 1 + i % 16));
  std::this_thread::sleep_for(500ms);
  const auto subscribe = [] {
    const auto uuid = servers::sig_uuid(servers::kIndoorBikeData);
    std::vector<std::uint8_t> body(uuid.begin(), uuid.end());
    return servers::encode_dircon_frame(servers::kEnableNotifications, 1, 0, body);
  }();
  std::vector<int> served;
  int refused = 0;
  for (int fd : fds) {
    if (fd < 0) {
      ++refused;
      continue;
    }
    (void)::send(fd, subscribe.data(), subscribe.size(), MSG_NOSIGNAL);
    if (read_exact(fd, 22 + 33)) {
      served.push_back(fd);
    } else {
      ++refused;
    }
  }
  std::printf("connections: %zu served, %d refused\n", served.size(), refused);
  if (served.size() != 16) return 1;

  const long rss_start = resident_kib();
  std::atomic<bool> running{true};
  std::vector<std::atomic<int>> counts(served.size());
  std::vector<std::thread> readers;
  // The first served client stops reading; the others read every notification.
  for (std::size_t i = 1; i < served.size(); ++i) {
    readers.emplace_back([&, i] {
      timeval timeout{0, 200000};
      ::setsockopt(served[i], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      while (running) {
        if (read_exact(served[i], 33)) counts[i]++;
      }
    });
  }
  long rss_middle = 0;
  for (int s = 0; s < seconds; ++s) {
    std::this_thread::sleep_for(1s);
    if (s == seconds / 2) rss_middle = resident_kib();
  }
  running = false;
  for (auto& t : readers) t.join();
  const long rss_end = resident_kib();

  int lowest = seconds * 2;
  int highest = 0;
  for (std::size_t i = 1; i < served.size(); ++i) {
    lowest = std::min(lowest, counts[i].load());
    highest = std::max(highest, counts[i].load());
  }
  std::printf("notifications per reading client in %d s: min %d, max %d (expected %d ± 1)\n", seconds, lowest, highest,
              seconds);
  std::printf("resident memory: start %ld KiB, middle %ld KiB, end %ld KiB\n", rss_start, rss_middle, rss_end);
  handle->cancel_token.cancel();
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  std::this_thread::sleep_for(100ms);
  const bool ok = lowest >= seconds - 1 && highest <= seconds + 1;
  std::printf("%s\n", ok ? "load run: OK" : "load run: FAILED");
  return ok ? 0 : 1;
}
