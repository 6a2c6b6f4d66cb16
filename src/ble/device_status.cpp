/*
 * Converts the device and phase enums to and from the interface's texts through two constant
 * tables. Each table is scanned linearly in both directions, so the same pairs drive both
 * conversions and keep them inverse.
 */
#include "ble/device_status.hpp"

#include <array>
#include <utility>

namespace tandrel::ble {

namespace {

constexpr std::array<std::pair<Device, std::string_view>, 2> kDevices{{
    {Device::Square, "square"},
    {Device::Trainer, "trainer"},
}};

constexpr std::array<std::pair<DevicePhase, std::string_view>, 6> kPhases{{
    {DevicePhase::Disconnected, "disconnected"},
    {DevicePhase::Scanning, "scanning"},
    {DevicePhase::Connecting, "connecting"},
    {DevicePhase::Connected, "connected"},
    {DevicePhase::Reconnecting, "reconnecting"},
    {DevicePhase::Error, "error"},
}};

template <class E, std::size_t N>
std::string_view text_of(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [entry, text] : table) {
    if (entry == value) return text;
  }
  // Reached only for a value absent from the table, which yields an empty view.
  return {};
}

template <class E, std::size_t N>
std::optional<E> value_of(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) {
  for (const auto& [entry, entry_text] : table) {
    // The comparison is exact, so "Square" or " square" does not match.
    if (entry_text == text) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_string(Device device) { return text_of(kDevices, device); }
std::string_view to_string(DevicePhase phase) { return text_of(kPhases, phase); }

// parse_device("trainer") finds Device::Trainer; any other text yields nullopt.
std::optional<Device> parse_device(std::string_view text) { return value_of(kDevices, text); }
std::optional<DevicePhase> parse_phase(std::string_view text) { return value_of(kPhases, text); }

}  // namespace tandrel::ble
