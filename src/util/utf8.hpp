#pragma once
// Checking and writing UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel::util {

// Length of the well-formed UTF-8 sequence starting at `text[pos]`, or 0 when it is malformed
// (cut short, overlong, a surrogate or above U+10FFFF). `pos` is inside `text`.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

// Whether `text` is well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of the code point `code` (at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code);

}  // namespace tandrel::util
