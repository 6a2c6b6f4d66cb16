/*
 * Builds the debug-style quoted form of a text one byte at a time.
 */
#include "util/quoted_text.hpp"

#include <fmt/format.h>

namespace tandrel::util {

std::string quoted_debug(std::string_view text) {
  std::string out;
  // The reserve covers text with nothing to escape; each escape grows the string beyond it.
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace tandrel::util
