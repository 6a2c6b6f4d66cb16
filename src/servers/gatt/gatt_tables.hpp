#pragma once
// The fixed tables of the emulated Fitness Machine, Cycling Power and Cycling Speed and Cadence
// services: the same to every app, whatever trainer is connected.
#include <cstdint>
#include <span>
#include <vector>

namespace tandrel::servers {

// Properties bytes of the characteristic lists.
inline constexpr std::uint8_t kPropertyRead = 0x01;
inline constexpr std::uint8_t kPropertyNotify = 0x04;
inline constexpr std::uint8_t kPropertyWriteIndicate = 0x0A;

struct CharacteristicEntry {
  std::uint16_t uuid;
  std::uint8_t properties;
};

// The three services, in the order of the service list.
std::span<const std::uint16_t> emulated_services();

// The characteristics of `service` in list order; none for any other service.
std::span<const CharacteristicEntry> characteristics_of(std::uint16_t service);

// The value a read of `characteristic` returns, whatever service it was found under; empty for a
// characteristic without one (the notify characteristics and the control point among them).
std::vector<std::uint8_t> read_value(std::uint16_t characteristic);

}  // namespace tandrel::servers
