/*
 * Checks the protobuf wire helpers against fixed byte tables: reading and writing varints,
 * building field tags from a field number and a wire type, and zig-zag mapping of signed values.
 * Each row pairs hex text, turned into bytes by the shared test helper, with the value expected. A
 * round trip also checks that read_varint reads back exactly what append_varint writes, at the
 * same length.
 */
#include <limits>

#include <gtest/gtest.h>

#include "ble/protocol/protobuf.hpp"
#include "ble/support/bytes.hpp"

namespace tandrel::ble {
namespace {

using testing::hex;
using testing::to_hex;

TEST(Protobuf, ReadVarintTakesSevenBitGroupsLeastSignificantFirst) {
  struct Case {
    const char* bytes;
    std::optional<Varint> expected;
  };
  // Each byte adds its low seven bits above those already read, so AC 02 gives 0x2C + 2·128 = 300.
  // A set top bit on the last byte available, or on a tenth byte, gives no value.
  const Case cases[] = {
      {"00", Varint{0, 1}},
      {"01 FF", Varint{1, 1}},  // stops at the first byte without the top bit
      {"AC 02", Varint{300, 2}},
      {"90 03", Varint{400, 2}},
      {"FF FF FF FF 0F", Varint{0xFFFFFFFF, 5}},
      {"FF FF FF FF FF FF FF FF FF 01", Varint{std::numeric_limits<std::uint64_t>::max(), 10}},
      // of the tenth byte only bit 63 counts
      {"80 80 80 80 80 80 80 80 80 7E", Varint{0, 10}},
      {"80 80 80 80 80 80 80 80 80 7F", Varint{1ULL << 63, 10}},
      {"", std::nullopt},
      {"80", std::nullopt},
      {"FF FF", std::nullopt},
      {"FF FF FF FF FF FF FF FF FF FF 01", std::nullopt},  // tenth byte still announces more
  };
  for (const auto& c : cases) EXPECT_EQ(read_varint(hex(c.bytes)), c.expected) << c.bytes;
}

TEST(Protobuf, WritesTagsAndValues) {
  // A tag is the field number shifted left three bits with the wire type below it: field 3 as a
  // varint is 3·8 = 0x18, and field 16 gives 128, which takes two bytes, 80 01.
  EXPECT_EQ(to_hex(write_varint_field(3, 400)), "18 90 03");
  EXPECT_EQ(to_hex(write_varint_field(1, 0)), "08 00");
  EXPECT_EQ(to_hex(write_varint_field(16, 1)), "80 01 01");
  EXPECT_EQ(to_hex(write_varint_field(1, std::numeric_limits<std::uint64_t>::max())),
            "08 FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(to_hex(write_field(5, kWireLengthDelimited, hex("08 CC 3A 18 84 07"))), "2A 06 08 CC 3A 18 84 07");
  EXPECT_EQ(to_hex(write_field(4, kWireLengthDelimited, {})), "22 00");
  EXPECT_EQ(to_hex(write_field(2, kWireFixed32, hex("01 02 03 04"))), "15 01 02 03 04");
}

TEST(Protobuf, WrittenVarintsReadBack) {
  for (const std::uint64_t v : {0ULL, 1ULL, 127ULL, 128ULL, 16383ULL, 16384ULL, 1ULL << 35, ~0ULL}) {
    std::vector<std::uint8_t> out;
    append_varint(out, v);
    EXPECT_EQ(read_varint(out), (Varint{v, out.size()})) << v;
  }
}

TEST(Protobuf, ZigZagMapsSignedToUnsignedAndBack) {
  struct Case {
    std::int32_t n;
    std::uint32_t u;
  };
  // Zig-zag interleaves signs so small magnitudes stay small: 250 becomes 500 and -250 becomes
  // 499.
  const Case cases[] = {{0, 0},
                        {-1, 1},
                        {1, 2},
                        {-2, 3},
                        {250, 500},
                        {-250, 499},
                        {std::numeric_limits<std::int32_t>::max(), 0xFFFFFFFE},
                        {std::numeric_limits<std::int32_t>::min(), 0xFFFFFFFF}};
  for (const auto& c : cases) {
    EXPECT_EQ(zigzag_encode(c.n), c.u) << c.n;
    EXPECT_EQ(zigzag_decode(c.u), c.n) << c.n;
  }
  // Decoding keeps the low 32 bits of a wider varint.
  EXPECT_EQ(zigzag_decode((1ULL << 40) | 4), 2);
}

}  // namespace
}  // namespace tandrel::ble
