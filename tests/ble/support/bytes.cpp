/*
 * Turns the hex text of test tables into bytes, and bytes back into space-separated upper-case
 * hex, so expectations compare as plain strings.
 */
#include "ble/support/bytes.hpp"

#include <stdexcept>

#include <fmt/format.h>

namespace tandrel::ble::testing {

std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  int pending = -1;
  for (const char c : text) {
    if (c == ' ') continue;
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) throw std::invalid_argument("bad hex in test table");
    // Digits pair up across spaces, so "0 1" and "01" give the same byte; a stray character or an
    // odd number of digits throws.
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(pending << 4 | v));
      pending = -1;
    }
  }
  if (pending >= 0) throw std::invalid_argument("odd hex digits in test table");
  return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(' ');
    out += fmt::format("{:02X}", bytes[i]);
  }
  return out;
}

}  // namespace tandrel::ble::testing
