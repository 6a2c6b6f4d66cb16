// The whole program under peers of its MyWhoosh Link port that connect, send a few hundred bytes
// and close, again and again: it stays up and accepts the client that comes next.
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "shell/support/program_fixture.hpp"
#include "support/loopback_peers.hpp"
#include "support/eventually.hpp"
#include "support/platform/webdriver.hpp"
#include "support/temp_folder.hpp"

namespace tandrel::test {
namespace {

constexpr int kPeers = 6;
constexpr int kRounds = 1500;

// Reads and discards what `client` receives until the server closes it; false if it has not
// within the event limit.
bool closed_by_server(const LoopbackClient& client) {
  const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{client.fd(), POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char chunk[512];
    if (::recv(client.fd(), chunk, sizeof chunk, 0) <= 0) return true;
  }
  return false;
}

class ProgramUnderChurn : public ProgramFixture {
 protected:
  // What the program left when it died: its crash report and the end of its output.
  std::string remains() const {
    std::string text;
    std::error_code ec;
    if (const auto crash = run->dir() / "bin" / "logs" / "crash.log"; std::filesystem::exists(crash, ec)) {
      text += read_file(crash);
    }
    const auto output = read_file(run->dir() / "driver.txt");
    return text + output.substr(output.size() > kOutputTail ? output.size() - kOutputTail : 0);
  }
  static constexpr std::size_t kOutputTail = 8000;
};

TEST_F(ProgramUnderChurn, MyWhooshLinkPeersThatSendAndCloseLeaveItServingTheNextClient) {
  auto driver = run->drive();
  ASSERT_TRUE(driver) << driver.error();
  ASSERT_TRUE(run->wait_for_log("Window main has loaded its page")) << run->log();
  ASSERT_TRUE((*driver)->switch_to_route("/"));
  // What the interface asks for when the rider picks MyWhoosh in bridge mode, on a port of the
  // test's own.
  const auto port = free_tcp_port();
  const nlohmann::json done{{"ok", true}, {"value", nullptr}};
  const auto started = (*driver)->invoke("start_mywhoosh", {{"port", port}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, done);
  ASSERT_TRUE(run->wait_for_log(fmt::format("MyWhoosh Link server listening on 0.0.0.0:{}", port))) << run->log();

  EXPECT_EQ(churn_loopback(port, kPeers, kRounds, std::string(300, 'x')), 0) << remains();

  // Every churning peer connected before this client, so the server takes it last. Its connection
  // lines may be held back by now (a peer's lines are limited), so the test sees it taken as the
  // server shows it: a client that comes after it makes the server close it.
  LoopbackClient next(port);
  ASSERT_TRUE(next.connected()) << remains();
  LoopbackClient after(port);
  ASSERT_TRUE(after.connected()) << remains();
  EXPECT_TRUE(closed_by_server(next)) << remains();
  // The program answers its commands still, and the server stops as it should.
  const auto stopped = (*driver)->invoke("stop_mywhoosh");
  ASSERT_TRUE(stopped) << stopped.error() << remains();
  EXPECT_EQ(*stopped, done);
  EXPECT_TRUE(run->wait_for_log("MyWhoosh server stopping")) << remains();
  EXPECT_EQ(occurrences(run->log(), "Panic"), 0) << remains();
  (void)(*driver)->delete_session();
}

}  // namespace
}  // namespace tandrel::test
