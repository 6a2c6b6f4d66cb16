/*
 * Reads the button mask from a controller report and classifies each report against the mapping.
 * The decoder's remembered code links successive calls, so whether a report counts as a repeat or
 * a release depends on the order the reports arrive in.
 */
#include "ble/protocol/square_buttons.hpp"

namespace tandrel::ble {

namespace {
constexpr std::size_t kShortestButtonReport = 7;
constexpr std::size_t kFirstCodeByte = 3;
constexpr std::string_view kAllUp = "00000000";
}  // namespace

std::optional<std::string> button_code(std::span<const std::uint8_t> value) {
  if (value.size() < kShortestButtonReport) return std::nullopt;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string code(8, '0');
  for (std::size_t i = 0; i < 4; ++i) {
    const auto byte = value[kFirstCodeByte + i];
    // High nibble first, so byte 0xAB becomes "ab" and mask bytes 00 02 00 00 become "00020000".
    code[2 * i] = kDigits[byte >> 4];
    code[2 * i + 1] = kDigits[byte & 0x0F];
  }
  return code;
}

ButtonDecoder::ButtonDecoder(const ButtonMapping& mapping) {
  for (const auto& [code, id] : mapping) actions_.emplace(code, decode_action(id));
}

ButtonEvent ButtonDecoder::decode(std::span<const std::uint8_t> value) {
  auto code = button_code(value);
  if (!code || *code == kAllUp) {
    last_.reset();
    return {ButtonEvent::Kind::Release, {}, nullptr};
  }
  if (last_ == code) return {ButtonEvent::Kind::Repeat, std::move(*code), nullptr};
  // The code is remembered before the lookup, so an unmapped or silenced code also reports Repeat
  // until a release.
  last_ = *code;
  const auto it = actions_.find(*code);
  if (it == actions_.end()) return {ButtonEvent::Kind::Unmapped, std::move(*code), nullptr};
  if (it->second.kind == ActionKind::None) return {ButtonEvent::Kind::Silenced, std::move(*code), nullptr};
  return {ButtonEvent::Kind::Action, std::move(*code), &it->second};
}

}  // namespace tandrel::ble
