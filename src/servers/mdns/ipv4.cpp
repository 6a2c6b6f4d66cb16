/*
 * Formats each byte in decimal; an address is loopback when its first byte is 127.
 */
#include "servers/mdns/ipv4.hpp"

#include <fmt/format.h>

namespace tandrel::servers {

std::string ipv4_text(const Ipv4Bytes& a) { return fmt::format("{}.{}.{}.{}", a[0], a[1], a[2], a[3]); }

bool is_loopback(const Ipv4Bytes& address) { return address[0] == 127; }

}  // namespace tandrel::servers
