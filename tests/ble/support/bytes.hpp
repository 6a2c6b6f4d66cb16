#pragma once
// Hex text to bytes and back, so test tables read like the captures they come from.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::ble::testing {

// "11 00 00 5D FF" -> bytes; spaces are ignored.
std::vector<std::uint8_t> hex(std::string_view text);

// Bytes -> "11 00 00 5D FF".
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace tandrel::ble::testing
