/*
 * Builds the DNS records for one service and decides how each query is answered. Each of the five
 * record kinds is made on demand from the ServiceRecord. `announcement` and `goodbye` list all
 * five records. `answer` maps every question to the kinds it asks for and to the extra records
 * worth sending along. It then picks unicast or multicast and drops records multicast too
 * recently, using the per-kind `last_multicast_` times that `announcement` and earlier multicast
 * answers set.
 */
#include "servers/mdns/service_answers.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace tandrel::servers {

namespace {

using namespace std::chrono_literals;

constexpr auto kMulticastInterval = 1s;
// The message ID stays at its default; only legacy answers copy the query's ID.
constexpr std::uint16_t kResponseFlags = kFlagResponse | kFlagAuthoritative;

DnsMessage response() {
  DnsMessage message;
  message.flags = kResponseFlags;
  return message;
}

bool asks(const DnsQuestion& question, std::uint16_t type) {
  // An ANY question asks for every type at that name.
  return question.type == type || question.type == dns_type::kAny;
}

}  // namespace

ServiceAnswers::ServiceAnswers(ServiceRecord service)
    : service_(std::move(service)), enumeration_name_(*parse_dotted_name(kServiceEnumerationName)) {}

DnsRecord ServiceAnswers::record(Kind kind, bool legacy) const {
  DnsRecord r;
  switch (kind) {
    case kTypePtr:
      r = {service_.service_type, dns_type::kPtr, kClassIn, false, kOtherRecordTtl, PtrRecordData{service_.instance}};
      break;
    case kEnumerationPtr:
      r = {enumeration_name_, dns_type::kPtr, kClassIn, false, kOtherRecordTtl, PtrRecordData{service_.service_type}};
      break;
    case kSrv:
      r = {service_.instance, dns_type::kSrv,
           kClassIn,          true,
           kHostRecordTtl,    SrvRecordData{0, 0, service_.port, service_.host}};
      break;
    case kTxt: {
      TxtRecordData txt;
      for (const auto& [key, value] : service_.properties) txt.entries.push_back(key + "=" + value);
      r = {service_.instance, dns_type::kTxt, kClassIn, true, kOtherRecordTtl, std::move(txt)};
      break;
    }
    case kA:
    // kKinds is only the count; sharing the A branch keeps the switch covering every enumerator,
    // so `r` is always set.
    case kKinds:
      r = {service_.host, dns_type::kA, kClassIn, true, kHostRecordTtl, ARecordData{service_.address}};
      break;
  }
  if (legacy) {
    r.cache_flush = false;
    // For example, SRV drops from 120 s to 10 s and PTR from 4500 s to 10 s, and the cache-flush
    // bit is cleared.
    r.ttl = std::min(r.ttl, kLegacyUnicastTtl);
  }
  return r;
}

DnsMessage ServiceAnswers::announcement(time_point now) {
  auto message = response();
  for (std::size_t k = 0; k < kKinds; ++k) {
    message.answers.push_back(record(static_cast<Kind>(k), false));
    last_multicast_[k] = now;
  }
  return message;
}

DnsMessage ServiceAnswers::goodbye() const {
  auto message = response();
  for (std::size_t k = 0; k < kKinds; ++k) {
    auto r = record(static_cast<Kind>(k), false);
    // TTL 0 on every record tells caches to drop it.
    r.ttl = 0;
    message.answers.push_back(std::move(r));
  }
  return message;
}

void ServiceAnswers::match(const DnsQuestion& question, KindSet& answers, KindSet& additionals) const {
  if (question.qclass != kClassIn && question.qclass != kClassAny) return;
  const auto& name = question.name;
  if (name == service_.service_type && asks(question, dns_type::kPtr)) {
    answers[kTypePtr] = true;
    // A browser asking for the type also gets the SRV, TXT and A records, so it can resolve the
    // instance without more queries.
    additionals[kSrv] = additionals[kTxt] = additionals[kA] = true;
  }
  if (name == enumeration_name_ && asks(question, dns_type::kPtr)) answers[kEnumerationPtr] = true;
  if (name == service_.instance) {
    if (asks(question, dns_type::kSrv)) {
      answers[kSrv] = true;
      additionals[kA] = true;
    }
    if (asks(question, dns_type::kTxt)) answers[kTxt] = true;
  }
  if (name == service_.host && asks(question, dns_type::kA)) answers[kA] = true;
}

std::optional<MdnsReply> ServiceAnswers::answer(const DnsMessage& packet, std::uint16_t source_port, bool unicast_only,
                                                time_point now) {
  // Responses and messages with any opcode or rcode bit set are never answered.
  if (packet.is_response() || (packet.flags & (kOpcodeMask | kRcodeMask)) != 0) return std::nullopt;
  KindSet answers{};
  KindSet additionals{};
  bool all_unicast = true;
  // The questions answered, each once, for a legacy answer to repeat: the ones it cannot answer
  // would only make the answer larger than the query.
  std::vector<DnsQuestion> answered;
  for (const auto& question : packet.questions) {
    KindSet asked{};
    match(question, asked, additionals);
    // Questions about other names affect neither the unicast decision nor the repeated questions.
    if (std::ranges::none_of(asked, std::identity{})) continue;
    all_unicast = all_unicast && question.unicast_response;
    auto repeated = question;
    // The unicast bit is cleared so two questions that differ only by it are repeated once.
    repeated.unicast_response = false;
    if (std::ranges::find(answered, repeated) == answered.end()) answered.push_back(std::move(repeated));
    for (std::size_t k = 0; k < kKinds; ++k) answers[k] = answers[k] || asked[k];
  }
  if (std::ranges::none_of(answers, std::identity{})) return std::nullopt;

  const bool legacy = source_port != kMdnsPort;
  bool unicast = legacy || unicast_only;
  // For example, A has a TTL of 120 s, so its quarter is 30 s: if A was last multicast 40 s ago,
  // or never, the answer is multicast instead.
  if (!unicast && all_unicast) {
    unicast = true;
    for (std::size_t k = 0; k < kKinds; ++k) {
      if (!answers[k]) continue;
      const auto quarter = std::chrono::seconds(record(static_cast<Kind>(k), false).ttl / 4);
      if (!last_multicast_[k] || now - *last_multicast_[k] > quarter) unicast = false;
    }
  }
  if (!unicast) {
    for (std::size_t k = 0; k < kKinds; ++k) {
      // A record multicast under a second ago is left out; if that empties the answer, nothing is
      // sent.
      if (answers[k] && last_multicast_[k] && now - *last_multicast_[k] < kMulticastInterval) answers[k] = false;
    }
    if (std::ranges::none_of(answers, std::identity{})) return std::nullopt;
    for (std::size_t k = 0; k < kKinds; ++k) {
      if (answers[k]) last_multicast_[k] = now;
    }
  }

  MdnsReply reply{!unicast, response()};
  if (legacy) {
    reply.message.id = packet.id;
    reply.message.questions = std::move(answered);
  }
  for (std::size_t k = 0; k < kKinds; ++k) {
    // A kind in both sets goes only into answers.
    if (answers[k])
      reply.message.answers.push_back(record(static_cast<Kind>(k), legacy));
    else if (additionals[k])
      reply.message.additionals.push_back(record(static_cast<Kind>(k), legacy));
  }
  return reply;
}

}  // namespace tandrel::servers
