/*
 * Tests the DNS wire reader and writer by packets built byte by byte with Packet, so each expected
 * offset and count can be traced by hand. Reading cases parse a packet and compare the fields or
 * the exact error text; writing cases encode a DnsMessage and compare bytes or parse them back.
 * Names written by the encoder are checked for compression: each name is written once, later
 * copies point back to it, and the SRV target is written in full.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "servers/mdns/dns_message.hpp"

namespace tandrel::servers {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds packets byte by byte, so each case shows the wire form it tests.
struct Packet {
  // The packet so far; offsets used by pointer() are indexes into this vector.
  Bytes bytes;

  Packet& u8(std::initializer_list<int> values) {
    for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  // Big-endian, as on the wire: u16(4500) appends 0x11 0x94.
  Packet& u16(int value) { return u8({value >> 8, value & 0xFF}); }
  // Six big-endian fields: id, flags, questions, answers, then authority and additional counts,
  // which this helper always leaves at zero.
  Packet& header(int questions, int answers = 0, int flags = 0, int id = 0) {
    return u16(id).u16(flags).u16(questions).u16(answers).u16(0).u16(0);
  }
  // One length byte, then the text; no check that the text fits in 63 bytes, so cases can build
  // labels the parser must refuse.
  Packet& label(const std::string& text) {
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // The zero byte ends the name; callers that want a compressed tail use label() and pointer()
  // instead.
  Packet& name(std::initializer_list<std::string> labels) {
    for (const auto& l : labels) label(l);
    return u8({0});
  }
  // The top two bits set mark a compression pointer and the offset fills the other fourteen:
  // pointer(47) appends C0 2F.
  Packet& pointer(int offset) { return u8({0xC0 | (offset >> 8), offset & 0xFF}); }
};

// Builds expected names in the same label order that Packet::name writes them.
DnsName name(std::initializer_list<std::string> labels) { return DnsName{labels}; }

TEST(DnsMessage, ReadsAQueryWithCompressedNamesAndItsKnownAnswer) {
  // The first name starts at 12 and takes 31 bytes; after its type and class the second question's
  // name starts at 47.
  Packet p;
  p.header(2, 1, 0, 0x1234)
      .name({"_wahoo-fitness-tnp", "_tcp", "local"})
      .u16(dns_type::kPtr)
      .u16(0x8001)  // QU, class IN
      .label("Tandrel")
      .pointer(12)
      .u16(dns_type::kSrv)
      .u16(kClassIn)
      .pointer(12)  // known answer: PTR to the instance named in the second question
      .u16(dns_type::kPtr)
      .u16(kClassIn)
      .u16(0)
      .u16(4500)
      .u16(2)
      .pointer(47);
  const auto parsed = parse_dns_message(p.bytes);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->id, 0x1234);
  EXPECT_FALSE(parsed->is_response());
  ASSERT_EQ(parsed->questions.size(), 2U);
  EXPECT_EQ(parsed->questions[0],
            (DnsQuestion{name({"_wahoo-fitness-tnp", "_tcp", "local"}), dns_type::kPtr, kClassIn, true}));
  EXPECT_EQ(parsed->questions[1].name, name({"Tandrel", "_wahoo-fitness-tnp", "_tcp", "local"}));
  ASSERT_EQ(parsed->answers.size(), 1U);
  EXPECT_EQ(parsed->answers[0].ttl, 4500U);
  EXPECT_EQ(parsed->answers[0].data,
            RecordData(PtrRecordData{name({"Tandrel", "_wahoo-fitness-tnp", "_tcp", "local"})}));
}

TEST(DnsMessage, WritesWhatItReadsBack) {
  DnsMessage message;
  message.id = 7;
  message.flags = kFlagResponse | kFlagAuthoritative;
  message.questions.push_back({name({"Tandrel", "local"}), dns_type::kA, kClassIn, false});
  const auto host = name({"ELITE-AVANTI-01234-W", "local"});
  const auto instance = name({"ELITE AVANTI 01234 W", "_wahoo-fitness-tnp", "_tcp", "local"});
  message.answers.push_back({host, dns_type::kA, kClassIn, true, 120, ARecordData{{10, 99, 0, 2}}});
  message.answers.push_back({instance, dns_type::kSrv, kClassIn, true, 120, SrvRecordData{0, 0, 36866, host}});
  // The empty middle entry must survive as a lone zero length byte and still read back as its own
  // entry.
  message.additionals.push_back({instance, dns_type::kTxt, kClassIn, true, 4500,
                                 TxtRecordData{{"serial-number=01234", "", "mac-address=24:DC:C3:E3:B5:D2"}}});
  // An AAAA record kept as 16 raw bytes, checking that data the encoder does not interpret passes
  // through unchanged.
  message.additionals.push_back({host, dns_type::kAaaa, kClassIn, false, 0, RawRecordData{Bytes(16, 0xAB)}});
  const auto written = encode_dns_message(message);
  ASSERT_TRUE(written) << written.error();
  const auto read = parse_dns_message(*written);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, message);
}

TEST(DnsMessage, WritesEachNameOnceAndPointsBackToItAfterwards) {
  DnsMessage message;
  message.flags = kFlagResponse;
  const auto host = name({"Tandrel", "local"});
  const auto instance = name({"x", "_tcp", "local"});
  message.questions.push_back({host, dns_type::kA, kClassIn, false});
  message.answers.push_back({host, dns_type::kA, kClassIn, false, 120, ARecordData{{10, 99, 0, 2}}});
  message.answers.push_back({instance, dns_type::kSrv, kClassIn, false, 120, SrvRecordData{0, 0, 36866, host}});
  message.answers.push_back({name({"_tcp", "local"}), dns_type::kPtr, kClassIn, false, 4500, PtrRecordData{instance}});

  Packet expected;
  expected.u16(0).u16(kFlagResponse).u16(1).u16(3).u16(0).u16(0);
  // Header 12 bytes; "Tandrel" takes 8, so "local" starts at 20, and the name ends at 27, the
  // question at 31.
  expected.name({"Tandrel", "local"}).u16(dns_type::kA).u16(kClassIn);  // at 12, "local" at 20
  // Pointer 2 bytes, type, class, ttl and length 10, address 4: the SRV answer starts at 12 + 19 +
  // 16 = 47.
  expected.pointer(12).u16(dns_type::kA).u16(kClassIn).u16(0).u16(120).u16(4).u8({10, 99, 0, 2});
  // At 47, "_tcp" at 49. The SRV target is written in full, as plain DNS resolvers expect it.
  expected.label("x").label("_tcp").pointer(20).u16(dns_type::kSrv).u16(kClassIn).u16(0).u16(120).u16(21);
  // rdlength 21 above is priority, weight and port (6) plus the uncompressed target (8 + 6 + 1 =
  // 15).
  expected.u16(0).u16(0).u16(36866).name({"Tandrel", "local"});
  // The PTR owner "_tcp.local" is the tail of the SRV name, so it points at 49 rather than being
  // written again.
  expected.pointer(49).u16(dns_type::kPtr).u16(kClassIn).u16(0).u16(4500).u16(2).pointer(47);

  const auto written = encode_dns_message(message);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, expected.bytes);
  EXPECT_EQ(parse_dns_message(*written), message);
}

TEST(DnsMessage, NamesCompareWithoutRegardToAsciiCase) {
  EXPECT_EQ(name({"TANDREL", "Local"}), name({"tandrel", "local"}));
  EXPECT_NE(name({"tandrel", "local"}), name({"tandrel"}));
  // Bytes above 0x7F are compared as they are, even when they differ by the same 0x20 that ASCII
  // case does.
  EXPECT_NE(name({"\xC3\x89", "local"}), name({"\xC3\xA9", "local"}));  // only ASCII folds
}

TEST(DnsMessage, RefusesEveryMalformedPacketWithItsFault) {
  // Counts only; each case appends its own body, so one byte more or less selects a different
  // fault.
  const auto header = [](int questions, int answers = 0) { return Packet().header(questions, answers); };
  struct Case {
    const char* what;
    Bytes packet;
    const char* fault;
  };
  const std::vector<Case> cases{
      {"short header", Bytes(11, 0), "packet shorter than a header"},
      {"question count beyond the packet", header(3).name({"a"}).u16(1).u16(1).bytes,
       "question count larger than the packet"},
      {"record count beyond the packet", header(0, 60000).bytes, "record count larger than the packet"},
      {"pointer to itself", header(1).pointer(12).u16(1).u16(1).bytes, "compression pointer does not lead backwards"},
      {"pointer forwards", header(1).pointer(20).u16(1).u16(1).name({"x"}).bytes,
       "compression pointer does not lead backwards"},
      {"two names pointing at each other",
       header(2).label("a").pointer(17).u16(1).u16(1).label("b").pointer(12).u16(1).u16(1).bytes,
       "compression pointer does not lead backwards"},
      {"pointer cut short", header(0, 1).name({"a"}).u16(dns_type::kPtr).u16(1).u16(0).u16(0).u16(1).u8({0xC0}).bytes,
       "compression pointer cut short"},
      {"reserved label type", header(1).u8({0x40, 0}).u16(1).u16(1).bytes, "unknown label type"},
      {"label past the end", header(1).u8({9, 'a', 'b', 'c', 'd', 'e'}).bytes, "label runs past the end of the packet"},
      {"name without its end", header(1).label("abc").label("d").bytes, "name runs past the end of the packet"},
      {"question without its class", header(1).name({"a"}).u8({0, 1, 0}).bytes, "question cut short"},
      {"A record of 3 bytes", header(0, 1).name({"a"}).u16(1).u16(1).u16(0).u16(0).u16(3).u8({1, 2, 3}).bytes,
       "A record data of 3 bytes"},
      {"TXT entry past its record",
       header(0, 1).name({"a"}).u16(dns_type::kTxt).u16(1).u16(0).u16(0).u16(2).u8({5, 'x'}).bytes,
       "TXT entry runs past its record"},
      {"PTR name longer than its data",
       header(0, 1).name({"a"}).u16(dns_type::kPtr).u16(1).u16(0).u16(0).u16(2).name({"bb"}).bytes,
       "record data does not match its length"},
      {"rdata past the end", header(0, 1).name({"a"}).u16(99).u16(1).u16(0).u16(0).u16(40).u8({1}).bytes,
       "record data runs past the end of the packet"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_dns_message(c.packet);
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error(), c.fault) << c.what;
  }
}

TEST(DnsMessage, BoundsNamesAndPointerChains) {
  // 5 labels of 63 bytes make a 321-byte name.
  Packet long_name;
  long_name.header(1);
  // Each label is 64 bytes with its length, 320 for five, plus the terminator: 321.
  for (int i = 0; i < 5; ++i) long_name.label(std::string(63, 'x'));
  long_name.u8({0}).u16(1).u16(1);
  EXPECT_EQ(parse_dns_message(long_name.bytes).error(), "name longer than 255 bytes");

  // Each name points at the one before it: 17 jumps for the last.
  Packet chain;
  chain.header(18).name({"a"}).u16(1).u16(1);
  int previous = 12;
  // Every pointer leads backwards, so only the jump count can stop the chain; the 18th question's
  // name is reached after 17 jumps.
  for (int i = 0; i < 17; ++i) {
    const int here = static_cast<int>(chain.bytes.size());
    chain.pointer(previous).u16(1).u16(1);
    previous = here;
  }
  EXPECT_EQ(parse_dns_message(chain.bytes).error(), "too many compression pointers in one name");
}

TEST(DnsMessage, WritingRefusesWhatTheWireCannotCarry) {
  DnsMessage too_long_label;
  // Labels are limited to 63 bytes, the most the six length bits of a label byte can say.
  too_long_label.questions.push_back({name({std::string(64, 'x'), "local"}), dns_type::kA, kClassIn, false});
  EXPECT_FALSE(encode_dns_message(too_long_label));
  DnsMessage too_long_txt;
  too_long_txt.answers.push_back(
      {name({"a", "local"}), dns_type::kTxt, kClassIn, false, 1, TxtRecordData{{std::string(256, 'x')}}});
  // A TXT entry has a one-byte length, so 256 bytes cannot be written.
  EXPECT_EQ(encode_dns_message(too_long_txt).error(), "TXT entry longer than 255 bytes");
}

}  // namespace
}  // namespace tandrel::servers
