#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::ble {

// A 128-bit GATT UUID, stored in the order of its text form.
class Uuid {
 public:
  constexpr Uuid() = default;
  constexpr explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // Accepts the hyphenated 36-character form in either letter case.
  static constexpr std::optional<Uuid> parse(std::string_view text);

  // A 16-bit SIG UUID on the Bluetooth base UUID 0000xxxx-0000-1000-8000-00805f9b34fb.
  static constexpr Uuid from_short(std::uint16_t short_uuid);

  constexpr const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  // Hyphenated lower-case form.
  std::string to_string() const;

  constexpr bool operator==(const Uuid&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

constexpr std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> out{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
      continue;
    }
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return std::nullopt;
    out[nibble / 2] = static_cast<std::uint8_t>(out[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
    ++nibble;
  }
  return Uuid(out);
}

constexpr Uuid Uuid::from_short(std::uint16_t short_uuid) {
  return Uuid({0x00, 0x00, static_cast<std::uint8_t>(short_uuid >> 8), static_cast<std::uint8_t>(short_uuid & 0xFF),
               0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb});
}

// For constants: a malformed literal fails to compile.
consteval Uuid uuid(std::string_view text) {
  const auto parsed = Uuid::parse(text);
  if (!parsed) throw "malformed UUID literal";
  return *parsed;
}

}  // namespace tandrel::ble
