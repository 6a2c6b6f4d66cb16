#pragma once
// What the responder says about its one service: the announcement, the goodbye and the answer to a
// query. No I/O; the responder thread sends what these return.
//
// Records and their TTLs follow RFC 6762 section 10: the records tied to the host's address (SRV
// and A) live 120 s in caches, the PTR and TXT records 4500 s; legacy unicast answers carry at most
// 10 s. The SRV, TXT and A records are unique to this host and carry the cache-flush bit (except in
// legacy answers); the PTR records are shared.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "servers/mdns/dns_message.hpp"
#include "servers/mdns/service_record.hpp"

namespace tandrel::servers {

inline constexpr std::uint16_t kMdnsPort = 5353;
inline constexpr std::uint32_t kHostRecordTtl = 120;
inline constexpr std::uint32_t kOtherRecordTtl = 4500;
inline constexpr std::uint32_t kLegacyUnicastTtl = 10;

// The DNS-SD name through which browsers list the service types on the link.
inline constexpr const char* kServiceEnumerationName = "_services._dns-sd._udp.local.";

// A message for the responder to send: to the mDNS group, or back to the querier.
struct MdnsReply {
  bool multicast = true;
  DnsMessage message;
};

class ServiceAnswers {
 public:
  // The steady clock's time, as runtime::Clock gives it.
  using time_point = std::chrono::steady_clock::time_point;

  explicit ServiceAnswers(ServiceRecord service);

  const ServiceRecord& service() const { return service_; }

  // Every record, to be multicast at start; counts as a multicast of each record at `now`.
  DnsMessage announcement(time_point now);
  // Every record with TTL 0, which tells caches to drop them.
  DnsMessage goodbye() const;

  // The reply to `packet` from a querier's `source_port`, or nothing when it asks nothing of this
  // service. A query from a port other than 5353 is a legacy one and gets a unicast answer that
  // repeats its ID and the questions it answers, each once. A query sent to this host's own
  // address (`unicast_only`) gets a unicast answer, and so does one whose questions all ask for it,
  // unless a record has not been multicast within a quarter of its TTL. Otherwise the answer is
  // multicast, without the records multicast less than a second ago (once per second per record at
  // most, however many queries arrive).
  std::optional<MdnsReply> answer(const DnsMessage& packet, std::uint16_t source_port, bool unicast_only,
                                  time_point now);

 private:
  enum Kind : std::size_t { kTypePtr, kEnumerationPtr, kSrv, kTxt, kA, kKinds };
  using KindSet = std::array<bool, kKinds>;

  void match(const DnsQuestion& question, KindSet& answers, KindSet& additionals) const;
  DnsRecord record(Kind kind, bool legacy) const;

  ServiceRecord service_;
  DnsName enumeration_name_;
  std::array<std::optional<time_point>, kKinds> last_multicast_{};
};

}  // namespace tandrel::servers
