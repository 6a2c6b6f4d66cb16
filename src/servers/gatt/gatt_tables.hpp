#pragma once
// The fixed answers of the emulated Fitness Machine, Cycling Power and Cycling Speed and Cadence
// services: the same to every app, whatever trainer is connected.
#include <cstdint>
#include <span>
#include <vector>

namespace tandrel::servers {

using FrameBytes = std::vector<std::uint8_t>;

FrameBytes reply_discover_services(std::uint8_t seq);
FrameBytes reply_discover_characteristics(std::uint8_t seq, std::span<const std::uint8_t> body);
FrameBytes reply_read_characteristic(std::uint8_t seq, std::span<const std::uint8_t> body);

// The Indoor Bike Data notification for zero speed, cadence and power (33 bytes).
FrameBytes zero_indoor_bike_data_notification();

}  // namespace tandrel::servers
