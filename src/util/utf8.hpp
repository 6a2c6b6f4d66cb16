#pragma once
// Reading, checking and writing UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::util {

// One code point of UTF-8 text and the number of bytes it takes.
struct Utf8CodePoint {
  char32_t code = 0;
  std::size_t length = 0;
};

// The well-formed UTF-8 sequence starting at `text[pos]`, or nullopt when it is malformed (cut
// short, overlong, a surrogate or above U+10FFFF). `pos` is inside `text`.
std::optional<Utf8CodePoint> decode_utf8(std::string_view text, std::size_t pos);

// Length of the well-formed UTF-8 sequence starting at `text[pos]`, or 0 when it is malformed.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

// Whether `text` is well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of the code point `code` (at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code);

// `text` without Unicode white space at either end (malformed UTF-8 is kept as it is).
std::string trim_unicode_space(std::string_view text);

}  // namespace tandrel::util
