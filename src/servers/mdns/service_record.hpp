#pragma once
// One DNS-SD service as the responder advertises it, checked when it is built.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "servers/mdns/dns_name.hpp"
#include "servers/mdns/ipv4.hpp"

namespace tandrel::servers {

using TxtProperty = std::pair<std::string, std::string>;

struct ServiceRecord {
  DnsName service_type;  // _name._tcp.local.
  DnsName instance;      // <instance label>._name._tcp.local.
  DnsName host;          // <host>.local.
  Ipv4Bytes address{};
  std::uint16_t port = 0;
  std::vector<TxtProperty> properties;  // in the order given

  // The instance label alone ("Tandrel").
  const std::string& instance_label() const { return instance.labels.front(); }
};

// Builds a record from type, instance name, host name, address, port and TXT properties. Refuses,
// with a text naming the fault: a type other than "_name._tcp.local." or "_name._udp.local.", an
// instance name that is empty, over 63 bytes or not UTF-8, a host name outside ".local.", and a
// property whose key is empty, holds '=' or a byte outside printable ASCII, repeats another key,
// or whose "key=value" exceeds 255 bytes.
std::expected<ServiceRecord, std::string> make_service_record(std::string_view service_type,
                                                              std::string_view instance_name,
                                                              std::string_view host_name, Ipv4Bytes address,
                                                              std::uint16_t port, std::vector<TxtProperty> properties);

}  // namespace tandrel::servers
