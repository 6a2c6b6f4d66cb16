/*
 * Tests ServiceAnswers, which turns a parsed DNS query into an optional reply for one service
 * record. `answer` takes the query, the sender's source port, whether the query was addressed to
 * this host, and the current time. It returns a message plus a flag saying whether it goes to the
 * multicast group or only to the asker. The tests use one record and one fixed start time, and
 * check which records answer each question and their TTLs and cache-flush bits. They also check
 * the legacy unicast form for a source port other than 5353, multicast rate limits, ignored
 * packets, and announcement against goodbye.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "servers/mdns/service_answers.hpp"

namespace tandrel::servers {
namespace {

using namespace std::chrono_literals;
using Time = ServiceAnswers::time_point;

// Fixed start one hour past the clock's epoch; every test time is an offset from it.
constexpr Time kStart{std::chrono::hours(1)};

ServiceRecord tandrel_record() {
  // Dereferenced unchecked: these inputs are expected to make a valid record.
  return *make_service_record("_wahoo-fitness-tnp._tcp.local.", "Tandrel", "Tandrel.local.", {10, 99, 0, 2}, 36866,
                              {{"serial-number", "TD0001"}, {"mac-address", "AA:BB:CC:DD:EE:FF"}});
}

DnsMessage query(const std::string& name, std::uint16_t type, bool unicast_response = false) {
  DnsMessage message;
  // A nonzero id, so tests can tell whether a reply zeroes it or echoes it.
  message.id = 0x4242;
  message.questions.push_back({*parse_dotted_name(name), type, kClassIn, unicast_response});
  return message;
}

// "PTR _wahoo-fitness-tnp._tcp.local. 4500" and the like, for comparing whole sections.
std::vector<std::string> summary(const std::vector<DnsRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) {
    // Any type other than PTR, SRV or TXT prints as "A"; AAAA never appears in expected answers.
    const char* type = r.type == dns_type::kPtr   ? "PTR"
                       : r.type == dns_type::kSrv ? "SRV"
                       : r.type == dns_type::kTxt ? "TXT"
                                                  : "A";
    out.push_back(std::string(type) + " " + r.name.to_text() + " " + std::to_string(r.ttl) +
                  (r.cache_flush ? " flush" : ""));
  }
  return out;
}

const std::string kType = "_wahoo-fitness-tnp._tcp.local.";
const std::string kInstance = "Tandrel._wahoo-fitness-tnp._tcp.local.";

TEST(ServiceAnswers, ABrowsersQueryGetsThePointerWithEverythingNeededToConnect) {
  ServiceAnswers answers(tandrel_record());
  // Source port 5353 and not addressed to this host: an ordinary multicast query.
  const auto reply = answers.answer(query(kType, dns_type::kPtr), kMdnsPort, false, kStart);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->multicast);
  // A multicast response carries id 0, the response and authoritative flags, and no questions.
  EXPECT_EQ(reply->message.id, 0);
  EXPECT_EQ(reply->message.flags, kFlagResponse | kFlagAuthoritative);
  EXPECT_TRUE(reply->message.questions.empty());
  EXPECT_EQ(summary(reply->message.answers), (std::vector<std::string>{"PTR " + kType + " 4500"}));
  // The shared PTR has no cache-flush bit, while the unique SRV, TXT and A records do; SRV and A
  // live 120 s and PTR and TXT 4500 s.
  EXPECT_EQ(summary(reply->message.additionals),
            (std::vector<std::string>{"SRV " + kInstance + " 120 flush", "TXT " + kInstance + " 4500 flush",
                                      "A Tandrel.local. 120 flush"}));
  EXPECT_EQ(reply->message.answers[0].data, RecordData(PtrRecordData{*parse_dotted_name(kInstance)}));
  EXPECT_EQ(reply->message.additionals[0].data,
            RecordData(SrvRecordData{0, 0, 36866, *parse_dotted_name("Tandrel.local.")}));
  EXPECT_EQ(reply->message.additionals[1].data,
            RecordData(TxtRecordData{{"serial-number=TD0001", "mac-address=AA:BB:CC:DD:EE:FF"}}));
  EXPECT_EQ(reply->message.additionals[2].data, RecordData(ARecordData{{10, 99, 0, 2}}));
}

TEST(ServiceAnswers, EachQuestionGetsItsRecords) {
  struct Case {
    std::string name;
    std::uint16_t type;
    std::vector<std::string> answers;
    std::vector<std::string> additionals;
  };
  // An SRV question also brings the host's A record as an additional, and ANY brings both SRV and
  // TXT. The host name matches regardless of case, and the service enumeration name is answered.
  // AAAA and unknown names get no reply at all.
  const std::vector<Case> cases{
      {kInstance, dns_type::kSrv, {"SRV " + kInstance + " 120 flush"}, {"A Tandrel.local. 120 flush"}},
      {kInstance, dns_type::kTxt, {"TXT " + kInstance + " 4500 flush"}, {}},
      {kInstance,
       dns_type::kAny,
       {"SRV " + kInstance + " 120 flush", "TXT " + kInstance + " 4500 flush"},
       {"A Tandrel.local. 120 flush"}},
      {"TANDREL.local.", dns_type::kA, {"A Tandrel.local. 120 flush"}, {}},
      {"_services._dns-sd._udp.local.", dns_type::kPtr, {"PTR _services._dns-sd._udp.local. 4500"}, {}},
      {"tandrel.local.", dns_type::kAaaa, {}, {}},
      {"Other.local.", dns_type::kA, {}, {}},
      {"_other._tcp.local.", dns_type::kPtr, {}, {}},
  };
  for (const auto& c : cases) {
    ServiceAnswers answers(tandrel_record());
    const auto reply = answers.answer(query(c.name, c.type), kMdnsPort, false, kStart);
    // An empty expected answer list means no reply may be sent.
    if (c.answers.empty()) {
      EXPECT_FALSE(reply) << c.name;
      continue;
    }
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(summary(reply->message.answers), c.answers) << c.name;
    EXPECT_EQ(summary(reply->message.additionals), c.additionals) << c.name;
  }
}

TEST(ServiceAnswers, ALegacyQueryGetsAUnicastAnswerWithItsIdQuestionsAndShortTtls) {
  ServiceAnswers answers(tandrel_record());
  const auto asked = query(kType, dns_type::kPtr, true);
  // Source port 49152 rather than 5353 marks a legacy querier.
  const auto reply = answers.answer(asked, 49152, false, kStart);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->multicast);
  EXPECT_EQ(reply->message.id, 0x4242);
  ASSERT_EQ(reply->message.questions.size(), 1U);
  EXPECT_EQ(reply->message.questions[0].name, asked.questions[0].name);
  // Every TTL is cut to 10 s and no cache-flush bit is set in a legacy answer.
  EXPECT_EQ(summary(reply->message.answers), (std::vector<std::string>{"PTR " + kType + " 10"}));
  EXPECT_EQ(summary(reply->message.additionals),
            (std::vector<std::string>{"SRV " + kInstance + " 10", "TXT " + kInstance + " 10", "A Tandrel.local. 10"}));
}

// Sound behaviour: a legacy answer repeats each question it answers once, and no other.
TEST(ServiceAnswers, ALegacyAnswerRepeatsOnlyTheQuestionsItAnswers) {
  ServiceAnswers answers(tandrel_record());
  auto asked = query("Other.local.", dns_type::kA);
  const DnsQuestion host{*parse_dotted_name("Tandrel.local."), dns_type::kA, kClassIn, false};
  const DnsQuestion srv{*parse_dotted_name(kInstance), dns_type::kSrv, kClassIn, true};
  // Questions in order: Other A, host A, Other A, SRV with the unicast bit, host A, Other A, host
  // A, then AAAA for the host.
  for (const auto& question : {host, asked.questions[0], srv, host, asked.questions[0], host}) {
    asked.questions.push_back(question);
  }
  asked.questions.push_back({*parse_dotted_name("TANDREL.local."), dns_type::kAaaa, kClassIn, false});
  const auto reply = answers.answer(asked, 49152, false, kStart);
  ASSERT_TRUE(reply);
  auto srv_echoed = srv;
  srv_echoed.unicast_response = false;
  // Duplicates are dropped and the unanswered Other and AAAA questions left out, keeping
  // first-seen order. The echoed SRV question has its unicast-response bit cleared.
  EXPECT_EQ(reply->message.questions, (std::vector<DnsQuestion>{host, srv_echoed}));
  // The answers follow the record order, SRV before A, not the order the questions came in.
  EXPECT_EQ(summary(reply->message.answers),
            (std::vector<std::string>{"SRV " + kInstance + " 10", "A Tandrel.local. 10"}));
}

TEST(ServiceAnswers, UnicastQuestionsGetUnicastAnswersOnlyForRecordsMulticastRecently) {
  ServiceAnswers answers(tandrel_record());
  // Nothing multicast yet: the first answer goes to everyone.
  EXPECT_TRUE(answers.answer(query(kType, dns_type::kPtr, true), kMdnsPort, false, kStart)->multicast);
  (void)answers.announcement(kStart + 10s);
  // Within a quarter of the SRV's 120 s the record is fresh in caches: answer the asker alone.
  EXPECT_FALSE(answers.answer(query(kInstance, dns_type::kSrv, true), kMdnsPort, false, kStart + 40s)->multicast);
  // The announcement was at +10 s, so +40 s is exactly 30 s (120 / 4) and still counts as fresh;
  // at +41 s it is 31 s and goes back to multicast.
  EXPECT_TRUE(answers.answer(query(kInstance, dns_type::kSrv, true), kMdnsPort, false, kStart + 41s)->multicast);
  // A query sent to this host's own address is answered to the asker.
  EXPECT_FALSE(answers.answer(query(kType, dns_type::kPtr), kMdnsPort, true, kStart + 41s)->multicast);
}

TEST(ServiceAnswers, ARecordIsMulticastAtMostOnceASecond) {
  ServiceAnswers answers(tandrel_record());
  (void)answers.announcement(kStart);
  // 999 ms after the announcement the PTR is still within its one-second limit, so no reply is
  // sent; at exactly 1 s it may go again.
  EXPECT_FALSE(answers.answer(query(kType, dns_type::kPtr), kMdnsPort, false, kStart + 999ms));
  EXPECT_TRUE(answers.answer(query(kType, dns_type::kPtr), kMdnsPort, false, kStart + 1s));
  // The multicast at +1 s restarts the limit, so +1500 ms is again too soon.
  EXPECT_FALSE(answers.answer(query(kType, dns_type::kPtr), kMdnsPort, false, kStart + 1500ms));
  // A flood of legacy queries is answered to each asker, never to the group.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(answers.answer(query(kType, dns_type::kPtr), 40000, false, kStart + 1500ms));
}

TEST(ServiceAnswers, IgnoresResponsesOtherOpcodesAndOtherClasses) {
  ServiceAnswers answers(tandrel_record());
  auto response = query(kType, dns_type::kPtr);
  // Packets with the response bit set, opcode 5 (the opcode field starts at bit 11), or question
  // class 3 all get no reply.
  response.flags = kFlagResponse;
  auto update = query(kType, dns_type::kPtr);
  update.flags = 5 << 11;
  auto chaos = query(kType, dns_type::kPtr);
  chaos.questions[0].qclass = 3;
  for (const auto& packet : {response, update, chaos}) {
    EXPECT_FALSE(answers.answer(packet, kMdnsPort, false, kStart));
  }
}

TEST(ServiceAnswers, AnnouncementAndGoodbyeCarryEveryRecordTheGoodbyeWithTtlZero) {
  ServiceAnswers answers(tandrel_record());
  // The announcement lists both PTRs (service type and service enumeration) before SRV, TXT and A.
  const auto hello = answers.announcement(kStart);
  EXPECT_EQ(summary(hello.answers),
            (std::vector<std::string>{"PTR " + kType + " 4500", "PTR _services._dns-sd._udp.local. 4500",
                                      "SRV " + kInstance + " 120 flush", "TXT " + kInstance + " 4500 flush",
                                      "A Tandrel.local. 120 flush"}));
  const auto bye = answers.goodbye();
  ASSERT_EQ(bye.answers.size(), hello.answers.size());
  // The goodbye keeps the same records in the same order; only the TTL becomes 0.
  for (std::size_t i = 0; i < bye.answers.size(); ++i) {
    EXPECT_EQ(bye.answers[i].ttl, 0U);
    EXPECT_EQ(bye.answers[i].data, hello.answers[i].data);
  }
}

}  // namespace
}  // namespace tandrel::servers
