/*
 * Formats the 16 bytes as lower-case hex, high nibble first, with hyphens before bytes 4, 6, 8 and
 * 10, giving 36 characters.
 */
#include "ble/uuid.hpp"

namespace tandrel::ble {

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes_[i] >> 4]);
    out.push_back(kHex[bytes_[i] & 0x0F]);
  }
  return out;
}

}  // namespace tandrel::ble
