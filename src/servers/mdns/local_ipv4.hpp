#pragma once
// The machine's outbound IPv4 address: the local address of the route to the internet.
#include "servers/mdns/ipv4.hpp"

namespace tandrel::servers {

// Never fails: 127.0.0.1 stands in when there is no route or no IPv4 address. Its socket calls
// return at once and send nothing.
Ipv4Bytes local_ipv4();

}  // namespace tandrel::servers
