/*
 * Converts between address text and BDAddr. parse_bdaddr reads the bare colon form in either case,
 * while to_string writes the prefixed upper-case form.
 */
#include "ble/peripheral_id.hpp"

#include <fmt/format.h>

namespace tandrel::ble {

std::optional<BDAddr> parse_bdaddr(std::string_view text) {
  if (text.size() != 17) return std::nullopt;
  BDAddr out;
  for (std::size_t i = 0; i < 6; ++i) {
    // Separators must sit at indices 2, 5, 8, 11 and 14. Each pair of hex digits before them gives
    // one byte, so "0a" becomes 0x0A.
    if (i > 0 && text[i * 3 - 1] != ':') return std::nullopt;
    int byte = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const char c = text[i * 3 + k];
      int v = -1;
      if (c >= '0' && c <= '9') v = c - '0';
      if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      if (v < 0) return std::nullopt;
      byte = byte << 4 | v;
    }
    out.bytes[i] = static_cast<std::uint8_t>(byte);
  }
  return out;
}

std::string to_string(const PeripheralId& id) {
  const auto& b = id.address.bytes;
  return fmt::format("BDAddr({:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X})", b[0], b[1], b[2], b[3], b[4], b[5]);
}

}  // namespace tandrel::ble
