/*
 * Serializes a DnsMessage into wire bytes: a 12-byte header of id, flags and four section counts,
 * then the questions, then answers, authorities and additionals in that order. One NameWriter is
 * shared by every name in the message, so a name written in a question can later be pointed at by
 * a record's name or rdata. Each record's rdata length is first written as a zero placeholder and
 * patched once the data is out. The first fault stops encoding and is returned as text, and no
 * partial bytes are returned.
 */
#include <limits>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "servers/mdns/dns_message.hpp"

namespace tandrel::servers {

namespace {

using Fault = std::unexpected<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Big-endian, as DNS requires: 0x1234 goes out as 0x12 then 0x34.
void put_u16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// High half first, so 0x00010002 goes out as 00 01 00 02.
void put_u32(Bytes& out, std::uint32_t value) {
  put_u16(out, static_cast<std::uint16_t>(value >> 16));
  put_u16(out, static_cast<std::uint16_t>(value));
}

// Writes names compressed: a name, or its tail, that the message already holds becomes a pointer
// to it (RFC 1035 4.1.4). Only names written byte for byte alike are shared, so every name reads
// back exactly as it was given.
class NameWriter {
 public:
  // Holds a reference, so `out` must outlive the writer, and every byte of the message must go
  // into this same vector for the recorded offsets to stay right.
  explicit NameWriter(Bytes& out) : out_(out) {}

  // `compress` false writes the whole name, where plain DNS resolvers expect no pointer (the
  // target of an SRV record); later names may still point into it.
  std::expected<void, std::string> put(const DnsName& name, bool compress = true) {
    // Both limits are checked before any byte is written, so a refused name leaves `out` as it
    // was.
    if (name.wire_length() > kMaxNameLength)
      return Fault(fmt::format("name longer than 255 bytes: '{}'", name.to_text()));
    for (const auto& label : name.labels) {
      if (label.empty() || label.size() > kMaxLabelLength) {
        return Fault(fmt::format("label must be 1 to 63 bytes: '{}'", label));
      }
    }
    // Tries the longest tail first: i = 0 is the whole name, and each later i drops one leading
    // label. Example: after "a._tcp.local." is written, "b._tcp.local." misses at i = 0 and hits
    // "_tcp.local" at i = 1, so only "b" is written, followed by a pointer.
    for (std::size_t i = 0; i < name.labels.size(); ++i) {
      const auto known = compress ? written_.find(tail(name, i)) : written_.end();
      if (known != written_.end()) {
        put_labels(name, i);
        // put_labels records only offsets up to 0x3FFF, so OR-ing in the two top bits gives the
        // pointer form; a tail at offset 12 becomes C0 0C.
        put_u16(out_, static_cast<std::uint16_t>(0xC000 | known->second));
        return {};
      }
    }
    // No tail matched, or compression is off: every label, then the root's zero byte.
    put_labels(name, name.labels.size());
    out_.push_back(0);
    return {};
  }

 private:
  // The largest offset a pointer can hold.
  static constexpr std::size_t kMaxPointerTarget = 0x3FFF;

  // The labels from `first` on, as the wire writes them: the key under which a tail is found.
  static std::string tail(const DnsName& name, std::size_t first) {
    // Each label is prefixed with its length byte, so "ab.c" and "a.bc" get different keys, and
    // matching is byte for byte with case included.
    std::string key;
    for (std::size_t i = first; i < name.labels.size(); ++i) {
      key.push_back(static_cast<char>(name.labels[i].size()));
      key += name.labels[i];
    }
    return key;
  }

  // Writes the first `count` labels, keeping where each tail starts for the names after.
  void put_labels(const DnsName& name, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      // A pointer holds 14 bits, so tails starting past 0x3FFF are not recorded and later names
      // write them in full; try_emplace keeps the earliest offset of a tail.
      if (out_.size() <= kMaxPointerTarget)
        written_.try_emplace(tail(name, i), static_cast<std::uint16_t>(out_.size()));
      const auto& label = name.labels[i];
      out_.push_back(static_cast<std::uint8_t>(label.size()));
      out_.insert(out_.end(), label.begin(), label.end());
    }
  }

  Bytes& out_;
  // Tail key to the offset where that tail was first written.
  std::unordered_map<std::string, std::uint16_t> written_;
};

// Writes the rdata only; put_record supplies its length. A and raw data are copied as they are,
// PTR targets are compressed and SRV targets are not.
std::expected<void, std::string> put_data(Bytes& out, NameWriter& names, const RecordData& data) {
  struct Visitor {
    Bytes& out;
    NameWriter& names;
    std::expected<void, std::string> operator()(const ARecordData& a) const {
      out.insert(out.end(), a.address.begin(), a.address.end());
      return {};
    }
    std::expected<void, std::string> operator()(const PtrRecordData& ptr) const { return names.put(ptr.target); }
    std::expected<void, std::string> operator()(const SrvRecordData& srv) const {
      put_u16(out, srv.priority);
      put_u16(out, srv.weight);
      put_u16(out, srv.port);
      return names.put(srv.target, false);
    }
    std::expected<void, std::string> operator()(const TxtRecordData& txt) const {
      for (const auto& entry : txt.entries) {
        // The length byte cannot go above 255, so a longer entry fails; an empty entries list
        // writes no bytes.
        if (entry.size() > 255) return Fault("TXT entry longer than 255 bytes");
        out.push_back(static_cast<std::uint8_t>(entry.size()));
        out.insert(out.end(), entry.begin(), entry.end());
      }
      return {};
    }
    std::expected<void, std::string> operator()(const RawRecordData& raw) const {
      out.insert(out.end(), raw.bytes.begin(), raw.bytes.end());
      return {};
    }
  };
  return std::visit(Visitor{out, names}, data);
}

std::expected<void, std::string> put_record(Bytes& out, NameWriter& names, const DnsRecord& record) {
  // The name is checked before any field of this record is written, though earlier records are
  // already in `out`.
  if (auto put = names.put(record.name); !put) return put;
  put_u16(out, record.type);
  // The cache-flush flag travels in the class's top bit; rclass is kept without it.
  put_u16(out, static_cast<std::uint16_t>(record.rclass | (record.cache_flush ? kClassTopBit : 0)));
  put_u32(out, record.ttl);
  // Remembers where the length goes: a zero is written now and replaced later, because with
  // compressed names the data's size is known only after writing it.
  const std::size_t length_at = out.size();
  put_u16(out, 0);
  if (auto put = put_data(out, names, record.data); !put) return put;
  // The 2 skips the placeholder itself.
  const std::size_t length = out.size() - length_at - 2;
  if (length > std::numeric_limits<std::uint16_t>::max()) return Fault("record data longer than 65535 bytes");
  out[length_at] = static_cast<std::uint8_t>(length >> 8);
  out[length_at + 1] = static_cast<std::uint8_t>(length);
  return {};
}

}  // namespace

// All four counts are checked before writing, since the header stores each one in 16 bits.
std::expected<std::vector<std::uint8_t>, std::string> encode_dns_message(const DnsMessage& message) {
  constexpr std::size_t kMaxCount = std::numeric_limits<std::uint16_t>::max();
  if (message.questions.size() > kMaxCount || message.answers.size() > kMaxCount ||
      message.authorities.size() > kMaxCount || message.additionals.size() > kMaxCount) {
    return Fault("more than 65535 entries in a section");
  }
  Bytes out;
  NameWriter names(out);
  put_u16(out, message.id);
  put_u16(out, message.flags);
  put_u16(out, static_cast<std::uint16_t>(message.questions.size()));
  put_u16(out, static_cast<std::uint16_t>(message.answers.size()));
  put_u16(out, static_cast<std::uint16_t>(message.authorities.size()));
  put_u16(out, static_cast<std::uint16_t>(message.additionals.size()));
  for (const auto& question : message.questions) {
    if (auto put = names.put(question.name); !put) return Fault(put.error());
    put_u16(out, question.type);
    put_u16(out, static_cast<std::uint16_t>(question.qclass | (question.unicast_response ? kClassTopBit : 0)));
  }
  // Sections go out in header order, and their records share the one NameWriter with the
  // questions.
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const auto& record : *section) {
      if (auto put = put_record(out, names, record); !put) return Fault(put.error());
    }
  }
  return out;
}

}  // namespace tandrel::servers
