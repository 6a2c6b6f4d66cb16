/*
 * Checks the UTF-8 helpers: is_valid_utf8 on well-formed and malformed sequences, and append_utf8
 * for one code point of each encoded length, read back with utf8_sequence_length and decode_utf8.
 * Also checks trim_unicode_space, which strips Unicode white space only at the ends.
 */
#include "util/utf8.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace tandrel::util {
namespace {

TEST(Utf8, CheckRejectsMalformedSequences) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xE2\x96\xB2", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xEF\xBB\xBF", true},       // a byte-order mark is valid text (the parser refuses it)
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {"\x80", false},
  };
  // PrintToString escapes the bytes in a failure message, since most cases are not printable text.
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

TEST(Utf8, AppendWritesEachLengthAndReadsBackAsOneSequence) {
  struct Case {
    std::uint32_t code;
    std::string bytes;
  };
  const Case cases[] = {
      {0x41, "A"},
      {0xE9, "\xC3\xA9"},
      {0x25B2, "\xE2\x96\xB2"},
      {0x1F600, "\xF0\x9F\x98\x80"},
  };
  // 0x41, 0xE9, 0x25B2 and 0x1F600 encode to one, two, three and four bytes, covering each length.
  // The sequence length at offset 0 must then span the whole output.
  for (const auto& c : cases) {
    std::string out;
    append_utf8(out, c.code);
    EXPECT_EQ(out, c.bytes) << c.code;
    EXPECT_EQ(utf8_sequence_length(out, 0), out.size()) << c.code;
    EXPECT_EQ(decode_utf8(out, 0)->code, c.code);
  }
}

TEST(TrimUnicodeSpace, DropsWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_unicode_space(""), "");
  EXPECT_EQ(trim_unicode_space(" a b "), "a b");
  // Line separator, no-break space, medium mathematical space and next line are removed from the
  // ends. The ideographic space between x and y stays.
  EXPECT_EQ(trim_unicode_space("\u2028\u00a0x\u3000y\u205f\u0085"), "x\u3000y");
  EXPECT_EQ(trim_unicode_space("\u200b"), "\u200b") << "zero width space is not white space";
  // A malformed byte ends the trim: the trailing space goes, but the malformed byte is kept as it
  // stands.
  EXPECT_EQ(trim_unicode_space("\xff "), "\xff");
  EXPECT_EQ(trim_unicode_space("\xC0\xA0x"), "\xC0\xA0x") << "an overlong blank is malformed, not a blank";
}

}  // namespace
}  // namespace tandrel::util
