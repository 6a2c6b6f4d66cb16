// The responder on sockets, each test inside a network namespace of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/log_capture.hpp"
#include "runtime/driven_clock.hpp"
#include "servers/mdns/mdns_socket.hpp"
#include "servers/mdns/responder.hpp"
#include "servers/mdns/service_answers.hpp"
#include "servers/support/mdns_peer.hpp"
#include "servers/support/network_namespace.hpp"

namespace tandrel::servers {
namespace {

using namespace std::chrono_literals;
using test::MdnsPeer;
using test::NamespaceNetwork;
using test::question;
using test::run_in_network_namespace;

constexpr Ipv4Bytes kAddress{10, 99, 0, 2};
constexpr Ipv4Bytes kLoopback{127, 0, 0, 1};
constexpr auto kWait = 5s;        // real time for a datagram that should come
constexpr auto kSilence = 300ms;  // real time in which one that should not come would have come

const std::string kType = "_wahoo-fitness-tnp._tcp.local.";

ServiceRecord record() {
  return *make_service_record(kType, "Tandrel", "Tandrel.local.", kAddress, 36866, {{"serial-number", "TD0001"}});
}

std::unique_ptr<Responder> started(bool confined, const std::shared_ptr<runtime::Clock>& clock,
                                   Ipv4Bytes address = kAddress) {
  auto responder = Responder::create({.address = address, .confine_to_loopback = confined, .clock = clock});
  EXPECT_TRUE(responder) << responder.error();
  if (!responder) return nullptr;
  EXPECT_TRUE((*responder)->register_service(record()));
  return std::move(*responder);
}

std::vector<std::uint32_t> ttls(const DnsMessage& message) {
  std::vector<std::uint32_t> out;
  for (const auto& r : message.answers) out.push_back(r.ttl);
  return out;
}

TEST(MdnsResponder, AnnouncesTwiceASecondApartThenSaysGoodbye) {
  run_in_network_namespace(NamespaceNetwork::Link, [] {
    MdnsPeer listener(kAddress);
    ASSERT_EQ(listener.error(), "");
    auto clock = std::make_shared<runtime::DrivenClock>();
    auto responder = started(false, clock);
    ASSERT_TRUE(responder);
    EXPECT_FALSE(responder->loopback_only());

    const auto first = listener.next_response(kWait);
    ASSERT_TRUE(first);
    EXPECT_EQ(ttls(*first), (std::vector<std::uint32_t>{4500, 4500, 120, 4500, 120}));
    EXPECT_FALSE(listener.next_response(kSilence)) << "the second announcement comes a second later";
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(1s);
    const auto second = listener.next_response(kWait);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->answers, first->answers);

    responder->shutdown();
    const auto goodbye = listener.next_response(kWait);
    ASSERT_TRUE(goodbye);
    EXPECT_EQ(ttls(*goodbye), (std::vector<std::uint32_t>{0, 0, 0, 0, 0}));
    responder->shutdown();  // a second shutdown is harmless
    EXPECT_FALSE(listener.next_response(kSilence));
  });
}

TEST(MdnsResponder, AnswersQueriesAfterMalformedPackets) {
  run_in_network_namespace(NamespaceNetwork::Link, [] {
    MdnsPeer querier(kAddress);
    MdnsPeer legacy(kAddress, 40000);
    ASSERT_EQ(querier.error() + legacy.error(), "");
    auto clock = std::make_shared<runtime::DrivenClock>();
    auto responder = started(false, clock);
    ASSERT_TRUE(responder);
    ASSERT_TRUE(querier.next_response(kWait));  // the first announcement
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(1s);
    ASSERT_TRUE(querier.next_response(kWait));
    clock->advance(2s);  // past the once-a-second limit

    const std::vector<std::vector<std::uint8_t>> garbage{
        {},
        {0x00},
        {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 12, 0, 1, 0, 1},  // a name pointing at itself
        std::vector<std::uint8_t>(9100, 0x3F),                       // larger than any mDNS packet
    };
    for (const auto& packet : garbage) {
      querier.send(packet, kMdnsGroup);
      legacy.send(packet, kAddress);
    }

    querier.send(question(kType, dns_type::kPtr), kMdnsGroup);
    const auto multicast = querier.next_response(kWait);
    ASSERT_TRUE(multicast);
    ASSERT_EQ(multicast->answers.size(), 1U);
    EXPECT_EQ(multicast->answers[0].data, RecordData(PtrRecordData{*parse_dotted_name("Tandrel." + kType)}));

    legacy.send(question("Tandrel.local.", dns_type::kA, 0x5151), kMdnsGroup);
    const auto unicast = legacy.next_response(kWait);
    ASSERT_TRUE(unicast);
    EXPECT_EQ(unicast->id, 0x5151);
    ASSERT_EQ(unicast->answers.size(), 1U);
    EXPECT_EQ(unicast->answers[0].ttl, kLegacyUnicastTtl);
    EXPECT_EQ(unicast->answers[0].data, RecordData(ARecordData{kAddress}));
  });
}

// Sound behaviour: a peer sending packet after bad packet gets 5 lines of a kind per 10 s into the
// log, and one line that counts the rest.
TEST(MdnsResponder, SoundBehaviourAFloodOfMalformedPacketsLogsFiveLinesAndOneSummary) {
  auto& log = test::LogCapture::fresh();
  run_in_network_namespace(NamespaceNetwork::Link, [&log] {
    MdnsPeer legacy(kAddress, 40000);
    ASSERT_EQ(legacy.error(), "");
    auto responder = started(false, std::make_shared<runtime::DrivenClock>());
    ASSERT_TRUE(responder);
    for (int i = 0; i < 40; ++i) legacy.send(std::vector<std::uint8_t>{0x00}, kAddress);
    // Answered after the packets before it have all been read.
    legacy.send(question("Tandrel.local.", dns_type::kA, 9), kAddress);
    ASSERT_TRUE(legacy.next_response(kWait));
    responder->shutdown();
  });
  std::vector<std::string> lines;
  for (const auto& r : log.take()) {
    if (r.target == "tandrel::mdns" && r.message.find("malformed") != std::string::npos) lines.push_back(r.message);
  }
  ASSERT_EQ(lines.size(), 6U);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(lines[i].starts_with("mDNS: ignored a malformed packet from 10.99.0.2:40000: ")) << lines[i];
  }
  EXPECT_EQ(lines[5],
            R"(Not logged: 35 more lines like "mDNS: ignored a malformed packet from {}:{}: {}" within 10 s)");
}

TEST(MdnsResponder, ConfinedToLoopbackItSendsNoMulticastAndAnswersLocalUnicastQueries) {
  run_in_network_namespace(NamespaceNetwork::Link, [] {
    MdnsPeer listener(kAddress);
    MdnsPeer legacy(kAddress, 40000);
    ASSERT_EQ(listener.error() + legacy.error(), "");
    auto clock = std::make_shared<runtime::DrivenClock>();
    auto responder = started(true, clock);
    ASSERT_TRUE(responder);
    EXPECT_TRUE(responder->loopback_only());

    legacy.send(question("Tandrel.local.", dns_type::kA, 7), kLoopback);
    const auto answer = legacy.next_response(kWait);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->answers.at(0).data, RecordData(ARecordData{kAddress}));

    listener.send(question(kType, dns_type::kPtr), kMdnsGroup);
    responder->shutdown();
    EXPECT_FALSE(listener.next_response(kSilence)) << "no announcement, answer or goodbye reaches the group";
  });
}

TEST(MdnsResponder, WithoutANetworkAddressItWarnsAndStaysOnLoopback) {
  auto& log = test::LogCapture::installed();
  log.take();
  run_in_network_namespace(NamespaceNetwork::None, [] {
    auto responder = started(false, std::make_shared<runtime::DrivenClock>(), kLoopback);
    ASSERT_TRUE(responder);
    EXPECT_TRUE(responder->loopback_only());
  });
  EXPECT_EQ(log.take(),
            (std::vector<test::LogRecord>{
                {log::Level::Warn, "tandrel::mdns", "mDNS: no network address, answering on loopback only"}}));
}

TEST(MdnsResponder, RegistersOneServiceAndNothingAfterShutdown) {
  run_in_network_namespace(NamespaceNetwork::None, [] {
    auto responder = Responder::create({.address = kLoopback, .confine_to_loopback = true, .clock = nullptr});
    ASSERT_TRUE(responder);
    EXPECT_TRUE((*responder)->register_service(record()));
    EXPECT_EQ((*responder)->register_service(record()).error(), "a service is already registered");
    (*responder)->shutdown();
    EXPECT_EQ((*responder)->register_service(record()).error(), "the responder has shut down");
  });
}

}  // namespace
}  // namespace tandrel::servers
