#pragma once
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::ble {

// A peripheral's 48-bit Bluetooth address, most significant byte first (as written).
struct BDAddr {
  std::array<std::uint8_t, 6> bytes{};
  auto operator<=>(const BDAddr&) const = default;
};

// "AA:BB:CC:DD:EE:FF" in either letter case.
std::optional<BDAddr> parse_bdaddr(std::string_view text);

// The identifier of a peripheral as the central library knows it.
struct PeripheralId {
  BDAddr address;
  auto operator<=>(const PeripheralId&) const = default;
};

// The address text: "BDAddr(AA:BB:CC:DD:EE:FF)". The scan results, the stored trainer address
// and every comparison with an adapter event come from this one function, so stored addresses
// keep matching.
std::string to_string(const PeripheralId& id);

}  // namespace tandrel::ble
