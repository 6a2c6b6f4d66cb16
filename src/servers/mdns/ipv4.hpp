#pragma once
// IPv4 addresses as their four bytes in network order.
#include <array>
#include <cstdint>
#include <string>

namespace tandrel::servers {

using Ipv4Bytes = std::array<std::uint8_t, 4>;

// Dotted decimal ("192.168.1.20").
std::string ipv4_text(const Ipv4Bytes& address);

// In 127.0.0.0/8.
bool is_loopback(const Ipv4Bytes& address);

}  // namespace tandrel::servers
