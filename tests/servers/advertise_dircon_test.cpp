#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "servers/mdns/advertise_dircon.hpp"
#include "servers/mdns/dns_message.hpp"
#include "servers/support/mdns_peer.hpp"
#include "servers/support/network_namespace.hpp"
#include "servers/support/python_peer.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"

namespace tandrel::servers {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::LogCapture;
using test::NamespaceNetwork;
using test::PythonPeer;
using test::run_in_network_namespace;

// The python-zeroconf peers of these tests.
std::string script(const char* name) { return std::string(TANDREL_SOURCE_DIR) + "/tests/servers/zeroconf/" + name; }

constexpr auto kBrowseLimit = 20s;  // real time for python-zeroconf to find or lose a service
constexpr auto kDircon = "tandrel_app_lib::servers::dircon";

struct Identity {
  const char* app;
  const char* instance;
  const char* host;
  const char* serial;
  const char* mac;
  const char* uuids;
};

void PrintTo(const Identity& identity, std::ostream* out) { *out << '"' << identity.app << '"'; }

const Identity kAvantiMyWhoosh{"MyWhoosh", "ELITE AVANTI 01234 W", "ELITE-AVANTI-01234-W.local.",
                               "01234",    "24:DC:C3:E3:B5:D2",    "0x1826"};
const Identity kAvantiRouvy{"Rouvy", "ELITE AVANTI 01234 W", "ELITE-AVANTI-01234-W.local.",
                            "01234", "24:DC:C3:E3:B5:01",    "0x1826"};
const Identity kOwn{"Zwift", "Tandrel", "Tandrel.local.", "TD0001", "AA:BB:CC:DD:EE:FF", "0x1818,0x1826"};

TEST(AdvertiseDircon, TheCyclingAppChoosesTheIdentityComparedExactly) {
  std::vector<Identity> cases{kAvantiMyWhoosh, kAvantiRouvy, kOwn};
  for (const char* other : {"mywhoosh", "MYWHOOSH", "rouvy", "", "MyWhoosh "}) {
    auto own = kOwn;
    own.app = other;
    cases.push_back(own);
  }
  for (const auto& c : cases) {
    const auto identity = dircon_identity(c.app);
    EXPECT_EQ(identity.instance_name, c.instance) << c.app;
    EXPECT_EQ(dircon_host_name(identity.instance_name), c.host) << c.app;
    EXPECT_EQ(identity.serial_number, c.serial) << c.app;
    EXPECT_EQ(identity.mac_address, c.mac) << c.app;
    EXPECT_EQ(identity.ble_service_uuids, c.uuids) << c.app;
  }
}

// What the browser printed for a found service, checked against the identity.
void expect_found(const json& found, const Identity& identity, std::uint16_t port) {
  EXPECT_EQ(found.value("name", ""), std::string(identity.instance) + "." + kDirconServiceType);
  EXPECT_EQ(found.value("host", ""), identity.host);
  EXPECT_EQ(found.value("port", 0), port);
  EXPECT_EQ(found.value("addresses", json::array()), json::array({test::kNamespaceAddress}));
  EXPECT_EQ(
      found.value("properties", json::object()),
      (json{{"serial-number", identity.serial}, {"mac-address", identity.mac}, {"ble-service-uuids", identity.uuids}}));
}

std::optional<json> next_event(PythonPeer& browser, const std::string& event) {
  auto line = browser.read_line_with("\"event\": \"" + event + "\"", kBrowseLimit);
  if (!line) return std::nullopt;
  return json::parse(*line);
}

// Browses in the namespace while the advertisement for `identity` runs, then after it ends.
void browse_and_expect(const Identity& identity, std::uint16_t port) {
  PythonPeer browser(script("browse.py"), {kDirconServiceType});
  ASSERT_TRUE(browser.started());
  ASSERT_TRUE(next_event(browser, "browsing")) << "python3-zeroconf did not start (is it installed?)";
  auto advertisement = advertise_dircon(port, identity.app);
  ASSERT_TRUE(advertisement);
  const auto found = next_event(browser, "added");
  ASSERT_TRUE(found) << "the browser did not find the service";
  expect_found(*found, identity, port);
  advertisement.reset();  // the goodbye
  const auto removed = next_event(browser, "removed");
  ASSERT_TRUE(removed) << "the goodbye did not remove the service";
  EXPECT_EQ(removed->value("name", ""), std::string(identity.instance) + "." + kDirconServiceType);
}

class AdvertiseDirconBrowsed : public ::testing::TestWithParam<Identity> {};

TEST_P(AdvertiseDirconBrowsed, AnIndependentBrowserFindsTheServiceAndLosesItAtTheGoodbye) {
  // The test programs run with the responder confined to loopback; inside its own namespace this
  // test may advertise for real.
  test::ScopedEnv unconfined(kMdnsLoopbackEnv, nullptr);
  auto& log = LogCapture::installed();
  log.take();
  const auto identity = GetParam();
  run_in_network_namespace(NamespaceNetwork::Link, [&] { browse_and_expect(identity, 36866); });
  std::vector<std::string> info;
  for (const auto& record : log.take()) {
    if (record.target == kDircon) info.push_back(record.message);
  }
  EXPECT_EQ(info, std::vector<std::string>{"mDNS: advertising '" + std::string(GetParam().instance) +
                                           "' on 10.99.0.2:36866"});
}

INSTANTIATE_TEST_SUITE_P(EachIdentity, AdvertiseDirconBrowsed, ::testing::Values(kAvantiMyWhoosh, kAvantiRouvy, kOwn),
                         [](const auto& info) { return std::string(info.param.app); });

TEST(AdvertiseDircon, WorksBesideAnotherResponderHoldingPort5353) {
  // The test programs run with the responder confined to loopback; inside its own namespace this
  // test may advertise for real.
  test::ScopedEnv unconfined(kMdnsLoopbackEnv, nullptr);
  run_in_network_namespace(NamespaceNetwork::Link, [] {
    PythonPeer other(script("register.py"), {"_other._tcp.local.", "Other", test::kNamespaceAddress, "9"});
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(next_event(other, "registered")) << "python3-zeroconf did not register its service";
    browse_and_expect(kOwn, 40123);
  });
}

TEST(AdvertiseDircon, ConfinedToLoopbackItStillAnswersHereWithTheOutboundAddress) {
  test::ScopedEnv confined(kMdnsLoopbackEnv, "1");
  run_in_network_namespace(NamespaceNetwork::Link, [] {
    test::MdnsPeer legacy({127, 0, 0, 1}, 40000);
    ASSERT_EQ(legacy.error(), "");
    auto advertisement = advertise_dircon(36866, "Zwift");
    ASSERT_TRUE(advertisement);
    EXPECT_TRUE(advertisement->loopback_only());
    legacy.send(test::question(std::string("Tandrel.") + kDirconServiceType, dns_type::kSrv, 3), {127, 0, 0, 1});
    const auto answer = legacy.next_response(5s);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->answers.size(), 1U);
    EXPECT_EQ(answer->answers[0].data, RecordData(SrvRecordData{0, 0, 36866, *parse_dotted_name("Tandrel.local.")}));
    ASSERT_EQ(answer->additionals.size(), 1U);
    EXPECT_EQ(answer->additionals[0].data, RecordData(ARecordData{{10, 99, 0, 2}}));
  });
}

TEST(AdvertiseDircon, APortHeldExclusivelyLeavesTheServerWithoutAdvertisement) {
  // The test programs run with the responder confined to loopback; inside its own namespace this
  // test may advertise for real.
  test::ScopedEnv unconfined(kMdnsLoopbackEnv, nullptr);
  auto& log = LogCapture::installed();
  log.take();
  run_in_network_namespace(NamespaceNetwork::None, [] {
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);  // no address reuse: nobody may share it
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(5353);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    EXPECT_FALSE(advertise_dircon(36866, "MyWhoosh"));
    ::close(holder);
  });
  EXPECT_EQ(
      log.take(),
      (std::vector<test::LogRecord>{
          {log::Level::Warn, "tandrel::mdns", "mDNS: no network address, answering on loopback only"},
          {log::Level::Warn, kDircon, "mDNS: failed to create daemon: bind 127.0.0.1:5353: Address already in use"}}));
}

}  // namespace
}  // namespace tandrel::servers
