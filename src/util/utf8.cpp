/*
 * Decodes one UTF-8 sequence at a time with decode_utf8, which the length, validity and trimming
 * functions all build on; append_utf8 encodes the other way. The decoder refuses anything that is
 * not the shortest form of a scalar value. The other functions therefore see either a well-formed
 * sequence or nullopt.
 */
#include "util/utf8.hpp"

namespace tandrel::util {

namespace {

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<Utf8CodePoint> decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  // text[pos] is read before any bounds check, so pos must be below text.size().
  if (lead < 0x80) return Utf8CodePoint{lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  // Continuation bytes 0x80 to 0xBF, the leads 0xC0 and 0xC1, and leads from 0xF5 up all fall to
  // nullopt. The last two could only start overlong or out-of-range sequences.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0u) != 0x80u) return std::nullopt;
    code = (code << 6) | (next & 0x3Fu);
  }
  // Two-byte overlongs were already stopped by the lead check. E0 80 80 decodes to 0 and is
  // overlong, ED A0 80 is the surrogate 0xD800, and F4 90 80 80 is 0x110000; all three are
  // refused.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return std::nullopt;
  return Utf8CodePoint{code, length};
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  const auto point = decode_utf8(text, pos);
  return point ? point->length : 0;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = utf8_sequence_length(text, pos);
    if (length == 0) return false;
    pos += length;
  }
  // Empty text counts as valid.
  return true;
}

// No range check is made here; the caller keeps code at or below 0x10FFFF. 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// begin starts at text.size() as a not-yet-seen mark. A malformed byte advances one and counts as
// non-space, so it stays in the result. " a " gives begin 1 and end 2. Text of only spaces leaves
// begin at the size and end at 0, so the result is empty.
std::string trim_unicode_space(std::string_view text) {
  // Code points from the front; the end is found by walking forward and remembering where the
  // last non-space ended, so no backwards decoding is needed.
  std::size_t at = 0;
  std::size_t begin = text.size();
  std::size_t end = 0;
  while (at < text.size()) {
    const auto point = decode_utf8(text, at);
    const std::size_t length = point ? point->length : 1;
    if (!point || !is_white_space(point->code)) {
      if (begin == text.size()) begin = at;
      end = at + length;
    }
    at += length;
  }
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

}  // namespace tandrel::util
