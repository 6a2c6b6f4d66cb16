// The responder on sockets, each test inside a network namespace of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/driven_clock.hpp"
#include "servers/mdns/mdns_socket.hpp"
#include "servers/mdns/responder.hpp"
#include "servers/mdns/service_answers.hpp"
#include "servers/mdns/unicast_limiter.hpp"
#include "servers/support/mdns_peer.hpp"
#include "servers/support/network_namespace.hpp"
#include "support/log_capture.hpp"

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

// A legacy query padded as a reflection attack pads it: `padding` questions for a name of 253
// bytes that nobody here owns, the first written in full and the others pointing at it, then
// `owned` written in full.
std::vector<std::uint8_t> padded_query(std::uint16_t id, int padding, const std::optional<DnsQuestion>& owned) {
  std::vector<std::uint8_t> out;
  const auto u16 = [&out](int value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  };
  const auto name = [&out](const DnsName& n) {
    for (const auto& label : n.labels) {
      out.push_back(static_cast<std::uint8_t>(label.size()));
      out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
  };
  u16(id);
  u16(0);
  u16(padding + (owned ? 1 : 0));
  u16(0);
  u16(0);
  u16(0);
  for (int i = 0; i < padding; ++i) {
    if (i == 0) {
      name(DnsName{{std::string(63, 'a'), std::string(63, 'b'), std::string(63, 'c'), std::string(53, 'd'), "local"}});
    } else {
      u16(0xC000 | 12);
    }
    u16(dns_type::kA);
    u16(kClassIn);
  }
  if (owned) {
    name(owned->name);
    u16(owned->type);
    u16(owned->qclass);
  }
  return out;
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

// Sound behaviour: a legacy answer repeats only the questions it answers and writes its names
// compressed, so padding a query with questions for names nobody here owns draws nothing more.
TEST(MdnsResponder, SoundBehaviourAPaddedLegacyQueryDrawsNoMoreThanTheAnswerItAsksFor) {
  run_in_network_namespace(NamespaceNetwork::Link, [] {
    MdnsPeer legacy(kAddress, 40000);
    ASSERT_EQ(legacy.error(), "");
    auto responder = started(false, std::make_shared<runtime::DrivenClock>());
    ASSERT_TRUE(responder);

    const DnsQuestion ours{*parse_dotted_name(kType), dns_type::kPtr, kClassIn, false};
    legacy.send(padded_query(1, 240, std::nullopt), kAddress);
    const auto query = padded_query(2, 240, ours);
    ASSERT_EQ(query.size(), 1738U);
    legacy.send(query, kAddress);

    const auto bytes = legacy.next_response_bytes(kWait);
    ASSERT_TRUE(bytes);
    // The PTR with the SRV, TXT and A records take 151 bytes compressed, about 300 without.
    EXPECT_LT(bytes->size(), 200U);
    const auto reply = parse_dns_message(*bytes);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->id, 2) << "a query asking nothing of this host gets no answer";
    EXPECT_EQ(reply->questions, std::vector<DnsQuestion>{ours});
    EXPECT_EQ(reply->answers.size(), 1U);
    EXPECT_EQ(reply->additionals.size(), 3U);
  });
}

// Sound behaviour: one address gets a burst of unicast answers and then one per interval, so
// queries with its address forged cannot turn the responder on it; other addresses keep theirs.
TEST(MdnsResponder, SoundBehaviourUnicastAnswersAreLimitedPerAddress) {
  run_in_network_namespace(NamespaceNetwork::Link, [] {
    MdnsPeer legacy(kAddress, 40000);  // asks from 10.99.0.2 when sending there, else from 127.0.0.1
    ASSERT_EQ(legacy.error(), "");
    auto clock = std::make_shared<runtime::DrivenClock>();
    auto responder = started(false, clock);
    ASSERT_TRUE(responder);
    const auto ask = [&legacy](std::uint16_t id, const Ipv4Bytes& to) {
      legacy.send(question("Tandrel.local.", dns_type::kA, id), to);
    };
    const auto heard = [&legacy](std::size_t count) {
      std::vector<std::uint16_t> ids;
      while (ids.size() < count) {
        const auto reply = legacy.next_response(kWait);
        if (!reply) break;
        ids.push_back(reply->id);
      }
      return ids;
    };

    constexpr auto kBurst = static_cast<std::uint16_t>(UnicastLimiter::kBurst);
    std::vector<std::uint16_t> expected;
    for (std::uint16_t id = 1; id <= kBurst + 1; ++id) {
      ask(id, kAddress);
      if (id <= kBurst) expected.push_back(id);
    }
    ask(100, kLoopback);  // answered after the burst's last, the one over the limit is not
    expected.push_back(100);
    EXPECT_EQ(heard(expected.size()), expected);

    clock->advance(UnicastLimiter::kInterval);
    ask(200, kAddress);
    ask(201, kAddress);
    ask(101, kLoopback);
    EXPECT_EQ(heard(2), (std::vector<std::uint16_t>{200, 101}));
  });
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
  EXPECT_EQ(log.take(), (std::vector<test::LogRecord>{{log::Level::Warn, "tandrel::mdns",
                                                       "mDNS: no network address, answering on loopback only"}}));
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
