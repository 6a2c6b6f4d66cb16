/*
 * Reads a DNS packet into a DnsMessage through Reader, a cursor that checks bounds on every read
 * and returns nothing or an error instead of reading past the packet. parse_dns_message reads the
 * 12-byte header, then the questions, then the three record sections in header order. Each
 * record's rdata is decoded by its type and must end exactly at its stated length. Names follow
 * compression pointers that must lead strictly backwards, under a jump cap and the 255-byte name
 * limit. The first fault ends the whole parse with its text.
 */
#include <optional>

#include <fmt/format.h>

#include "servers/mdns/dns_message.hpp"

namespace tandrel::servers {

namespace {

constexpr std::size_t kHeaderLength = 12;
// Real names take one or two jumps; a longer chain is refused before it costs anything.
constexpr int kMaxPointerJumps = 16;

using Fault = std::unexpected<std::string>;

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> packet) : packet_(packet) {}

  std::size_t offset() const { return offset_; }
  // offset_ never passes the packet's size, since every advance is checked first, so this cannot
  // wrap below zero.
  std::size_t remaining() const { return packet_.size() - offset_; }

  std::optional<std::uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return packet_[offset_++];
  }
  // Big-endian; on a short read the offset stays where it was.
  std::optional<std::uint16_t> u16() {
    if (remaining() < 2) return std::nullopt;
    const auto value = static_cast<std::uint16_t>(packet_[offset_] << 8 | packet_[offset_ + 1]);
    offset_ += 2;
    return value;
  }
  // If the high half fails, the low half fails too, so nothing is returned.
  std::optional<std::uint32_t> u32() {
    const auto high = u16();
    const auto low = u16();
    if (!high || !low) return std::nullopt;
    return static_cast<std::uint32_t>(*high) << 16 | *low;
  }
  // The span points into the packet, which must outlive it.
  std::optional<std::span<const std::uint8_t>> bytes(std::size_t count) {
    if (remaining() < count) return std::nullopt;
    auto taken = packet_.subspan(offset_, count);
    offset_ += count;
    return taken;
  }

  // A name at the current offset; the reader moves past its in-place part only.
  std::expected<DnsName, std::string> name() {
    // Starts at 1 for the root's zero byte and counts every label, including those reached through
    // pointers.
    DnsName result;
    std::size_t wire_length = 1;
    std::size_t at = offset_;
    // Every jump must land before the label run it leaves, so the walk always ends.
    std::size_t run_start = offset_;
    // The offset just past the first pointer; once a pointer is followed, the reader resumes there
    // and not after the labels it led to.
    std::optional<std::size_t> resume;
    int jumps = 0;
    for (;;) {
      if (at >= packet_.size()) return Fault("name runs past the end of the packet");
      const std::uint8_t length = packet_[at];
      // Both top bits set: a 14-bit offset split across this byte and the next.
      if ((length & 0xC0) == 0xC0) {
        if (at + 1 >= packet_.size()) return Fault("compression pointer cut short");
        const std::size_t target = static_cast<std::size_t>(length & 0x3F) << 8 | packet_[at + 1];
        // Example: a name at offset 40 may point to 12, and the run starting at 12 may then point
        // only below 12. Each jump lowers run_start, so no cycle can form.
        if (target >= run_start) return Fault("compression pointer does not lead backwards");
        // Backward-only jumps already end the walk; this cap bounds the work spent on one name.
        if (++jumps > kMaxPointerJumps) return Fault("too many compression pointers in one name");
        if (!resume) resume = at + 2;
        at = run_start = target;
        continue;
      }
      // Top bits 01 or 10 are label types this reader does not accept.
      if ((length & 0xC0) != 0) return Fault("unknown label type");
      if (length == 0) {
        // With no pointer, the name ends just after this zero byte.
        offset_ = resume.value_or(at + 1);
        return result;
      }
      if (at + 1 + length > packet_.size()) return Fault("label runs past the end of the packet");
      wire_length += 1 + length;
      // Counts labels reached through pointers too, so a long chain of short labels is still
      // refused.
      if (wire_length > kMaxNameLength) return Fault("name longer than 255 bytes");
      const auto* first = reinterpret_cast<const char*>(packet_.data() + at + 1);
      result.labels.emplace_back(first, length);
      at += 1 + length;
    }
  }

 private:
  std::span<const std::uint8_t> packet_;
  std::size_t offset_ = 0;
};

// The class field's top bit is split off into unicast_response, and qclass keeps the other 15
// bits.
std::expected<DnsQuestion, std::string> read_question(Reader& reader) {
  auto name = reader.name();
  if (!name) return Fault(name.error());
  const auto type = reader.u16();
  const auto qclass = reader.u16();
  if (!type || !qclass) return Fault("question cut short");
  return DnsQuestion{std::move(*name), *type, static_cast<std::uint16_t>(*qclass & ~kClassTopBit),
                     (*qclass & kClassTopBit) != 0};
}

// The rdata of `type`, which must fill exactly `length` bytes from the reader's offset.
std::expected<RecordData, std::string> read_data(Reader& reader, std::uint16_t type, std::size_t length) {
  const std::size_t end = reader.offset() + length;
  // Checked before any read, so the later dereferences of bytes() and u8() always find a value.
  if (reader.remaining() < length) return Fault("record data runs past the end of the packet");
  RecordData data;
  switch (type) {
    case dns_type::kA: {
      if (length != 4) return Fault(fmt::format("A record data of {} bytes", length));
      ARecordData a;
      const auto bytes = *reader.bytes(4);
      std::copy(bytes.begin(), bytes.end(), a.address.begin());
      data = a;
      break;
    }
    case dns_type::kPtr: {
      // A PTR target may point outside the rdata; only its in-place part counts toward the length
      // check at the end.
      auto target = reader.name();
      if (!target) return Fault(target.error());
      data = PtrRecordData{std::move(*target)};
      break;
    }
    case dns_type::kSrv: {
      SrvRecordData srv;
      const auto priority = reader.u16();
      const auto weight = reader.u16();
      const auto port = reader.u16();
      // Catches a length under 6 where the packet still held bytes for the three fields.
      if (!priority || !weight || !port || reader.offset() > end) return Fault("SRV record data cut short");
      auto target = reader.name();
      if (!target) return Fault(target.error());
      srv.priority = *priority;
      srv.weight = *weight;
      srv.port = *port;
      srv.target = std::move(*target);
      data = std::move(srv);
      break;
    }
    case dns_type::kTxt: {
      TxtRecordData txt;
      // Entries follow one another until the rdata ends; a zero length byte gives an empty entry,
      // and rdata of length 0 gives no entries.
      while (reader.offset() < end) {
        const std::uint8_t size = *reader.u8();
        if (reader.offset() + size > end) return Fault("TXT entry runs past its record");
        const auto bytes = *reader.bytes(size);
        txt.entries.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      }
      data = std::move(txt);
      break;
    }
    default: {
      const auto bytes = *reader.bytes(length);
      data = RawRecordData{{bytes.begin(), bytes.end()}};
      break;
    }
  }
  // Rejects rdata whose decoded part is shorter than its length field, as with a name that ends
  // early.
  if (reader.offset() != end) return Fault("record data does not match its length");
  return data;
}

std::expected<DnsRecord, std::string> read_record(Reader& reader) {
  auto name = reader.name();
  if (!name) return Fault(name.error());
  const auto type = reader.u16();
  const auto rclass = reader.u16();
  const auto ttl = reader.u32();
  const auto length = reader.u16();
  // All four fixed fields must be present, so a partial record is refused.
  if (!type || !rclass || !ttl || !length) return Fault("record cut short");
  auto data = read_data(reader, *type, *length);
  if (!data) return Fault(data.error());
  return DnsRecord{
      std::move(*name), *type, static_cast<std::uint16_t>(*rclass & ~kClassTopBit), (*rclass & kClassTopBit) != 0, *ttl,
      std::move(*data)};
}

// Smallest wire sizes, so a count larger than the rest of the packet can hold is refused up front.
constexpr std::size_t kMinQuestionLength = 5;
// A record is at least a root name byte, type, class, TTL and rdata length: 1 + 2 + 2 + 4 + 2.
constexpr std::size_t kMinRecordLength = 11;

std::expected<void, std::string> read_records(Reader& reader, std::uint16_t count, std::vector<DnsRecord>& out) {
  // Example: 100 records need at least 1100 bytes left; fewer fails before reserve, so reserve
  // never sizes for more records than the packet could hold.
  if (static_cast<std::size_t>(count) * kMinRecordLength > reader.remaining()) {
    return Fault("record count larger than the packet");
  }
  out.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    auto record = read_record(reader);
    if (!record) return Fault(record.error());
    out.push_back(std::move(*record));
  }
  return {};
}

}  // namespace

std::expected<DnsMessage, std::string> parse_dns_message(std::span<const std::uint8_t> packet) {
  if (packet.size() > kMaxPacketSize) return Fault("packet larger than 9000 bytes");
  if (packet.size() < kHeaderLength) return Fault("packet shorter than a header");
  Reader reader(packet);
  DnsMessage message;
  // The size check above guarantees the 12 header bytes, so these six reads cannot fail.
  message.id = *reader.u16();
  message.flags = *reader.u16();
  const auto questions = *reader.u16();
  const auto answers = *reader.u16();
  const auto authorities = *reader.u16();
  const auto additionals = *reader.u16();
  // Each question needs at least 5 bytes: a root name byte, type and class.
  if (static_cast<std::size_t>(questions) * kMinQuestionLength > reader.remaining()) {
    return Fault("question count larger than the packet");
  }
  message.questions.reserve(questions);
  for (std::uint16_t i = 0; i < questions; ++i) {
    auto question = read_question(reader);
    if (!question) return Fault(question.error());
    message.questions.push_back(std::move(*question));
  }
  // Answers, authorities, then additionals, in the order their counts sit in the header.
  for (auto [count, out] : {std::pair{answers, &message.answers}, std::pair{authorities, &message.authorities},
                            std::pair{additionals, &message.additionals}}) {
    if (auto read = read_records(reader, count, *out); !read) return Fault(read.error());
  }
  // Bytes after the last record are ignored, as other responders do.
  return message;
}

}  // namespace tandrel::servers
