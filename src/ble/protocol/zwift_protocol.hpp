#pragma once
// Messages of the Zwift-protocol trainer: the two handshake writes, the commands written to
// SYNC RX (00 04 and one protocol-buffer message) and the riding data it notifies on ASYNC.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ble/telemetry_sample.hpp"

namespace tandrel::ble {

inline constexpr std::array<std::uint8_t, 8> kZwiftHandshake1 = {'R', 'i', 'd', 'e', 'O', 'n', 0x01, 0x02};
inline constexpr std::array<std::uint8_t, 4> kZwiftHandshake2 = {0x00, 0x00, 0x08, 0x00};
inline constexpr std::array<std::uint8_t, 2> kZwiftCommandPrefix = {0x00, 0x04};
inline constexpr std::uint8_t kZwiftRidingDataType = 0x03;
inline constexpr std::uint64_t kZwiftGearMessageConstant = 900;

struct SimulationParams {
  float wind_speed = 0.0F;  // m/s
  float grade = 0.0F;       // percent
  float crr = 0.0F;
  float cw = 0.0F;  // kg/m
  bool operator==(const SimulationParams&) const = default;
};

std::vector<std::uint8_t> encode_target_power(std::uint16_t watts);

// Simulation (field 4) and rider-and-gear (field 5) messages in one command.
std::vector<std::uint8_t> encode_trainer_command(float wind_speed, float grade, float crr, float cw,
                                                 std::optional<std::uint32_t> gear_ratio, float rider_weight_kg);

// The rider-and-gear message alone, for a gear change before any simulation was sent.
std::vector<std::uint8_t> encode_gear_ratio(std::uint32_t gear_ratio, float rider_weight_kg);

// One riding-data message (without the notification's leading type bytes). Nothing on a
// malformed message; never reads outside `message`.
std::optional<ble::TelemetrySample> decode_riding_data(std::span<const std::uint8_t> message);

// The riding-data message carried by an ASYNC notification, or nothing when the value carries
// another message type.
std::optional<std::span<const std::uint8_t>> riding_data_payload(std::span<const std::uint8_t> value);

}  // namespace tandrel::ble
