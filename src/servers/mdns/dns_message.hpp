#pragma once
// DNS messages as multicast DNS uses them: the model, the reader for packets from the network
// and the writer for the responder's own.
//
// The reader takes untrusted bytes: every count, length, label and compression pointer is checked
// against the packet, pointers must lead strictly backwards and are followed a bounded number of
// times, so a packet is read in time proportional to its size and never loops.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "servers/mdns/dns_name.hpp"

namespace tandrel::servers {

namespace dns_type {
inline constexpr std::uint16_t kA = 1;
inline constexpr std::uint16_t kPtr = 12;
inline constexpr std::uint16_t kTxt = 16;
inline constexpr std::uint16_t kAaaa = 28;
inline constexpr std::uint16_t kSrv = 33;
inline constexpr std::uint16_t kAny = 255;
}  // namespace dns_type

inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::uint16_t kClassAny = 255;
// The top bit of a question's class asks for a unicast answer; of a record's class, it tells
// caches to replace what they hold for the name (a unique record).
inline constexpr std::uint16_t kClassTopBit = 0x8000;

inline constexpr std::uint16_t kFlagResponse = 0x8000;
inline constexpr std::uint16_t kFlagAuthoritative = 0x0400;
inline constexpr std::uint16_t kFlagTruncated = 0x0200;
inline constexpr std::uint16_t kOpcodeMask = 0x7800;
inline constexpr std::uint16_t kRcodeMask = 0x000F;

// The largest packet the responder reads (RFC 6762 allows up to 9000 bytes on the local link).
inline constexpr std::size_t kMaxPacketSize = 9000;

struct ARecordData {
  std::array<std::uint8_t, 4> address{};
  bool operator==(const ARecordData&) const = default;
};
struct PtrRecordData {
  DnsName target;
  bool operator==(const PtrRecordData&) const = default;
};
struct SrvRecordData {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  DnsName target;
  bool operator==(const SrvRecordData&) const = default;
};
struct TxtRecordData {
  std::vector<std::string> entries;  // each at most 255 bytes
  bool operator==(const TxtRecordData&) const = default;
};
// Any other type, kept as its bytes.
struct RawRecordData {
  std::vector<std::uint8_t> bytes;
  bool operator==(const RawRecordData&) const = default;
};
using RecordData = std::variant<ARecordData, PtrRecordData, SrvRecordData, TxtRecordData, RawRecordData>;

struct DnsQuestion {
  DnsName name;
  std::uint16_t type = 0;
  std::uint16_t qclass = kClassIn;  // without the unicast-response bit
  bool unicast_response = false;
  bool operator==(const DnsQuestion&) const = default;
};

struct DnsRecord {
  DnsName name;
  std::uint16_t type = 0;
  std::uint16_t rclass = kClassIn;  // without the cache-flush bit
  bool cache_flush = false;
  std::uint32_t ttl = 0;
  RecordData data;
  bool operator==(const DnsRecord&) const = default;
};

struct DnsMessage {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<DnsQuestion> questions;
  std::vector<DnsRecord> answers;
  std::vector<DnsRecord> authorities;
  std::vector<DnsRecord> additionals;
  bool operator==(const DnsMessage&) const = default;

  bool is_response() const { return (flags & kFlagResponse) != 0; }
};

// Reads a whole packet; an error text names the first fault found.
std::expected<DnsMessage, std::string> parse_dns_message(std::span<const std::uint8_t> packet);

// Writes names compressed, except the target of an SRV record. Fails only for what the wire cannot
// carry (a label over 63 bytes, a name over 255, a TXT entry over 255, rdata over 65535, more than
// 65535 entries).
std::expected<std::vector<std::uint8_t>, std::string> encode_dns_message(const DnsMessage& message);

}  // namespace tandrel::servers
