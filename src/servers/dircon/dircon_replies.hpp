#pragma once
// The replies that the emulated services give from their tables alone: the service list, the
// characteristic lists and reads; and the zero Indoor Bike Data notification.
#include <cstdint>
#include <span>

#include "servers/dircon/dircon_frame.hpp"

namespace tandrel::servers {

FrameBytes reply_discover_services(std::uint8_t seq);
FrameBytes reply_discover_characteristics(std::uint8_t seq, std::span<const std::uint8_t> body);
FrameBytes reply_read_characteristic(std::uint8_t seq, std::span<const std::uint8_t> body);

// The Indoor Bike Data notification for zero speed, cadence and power (33 bytes).
FrameBytes zero_indoor_bike_data_notification();

}  // namespace tandrel::servers
