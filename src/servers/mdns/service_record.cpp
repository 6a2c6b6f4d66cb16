/*
 * Checks each part of a DNS-SD service in order and returns the first fault as text. The type and
 * host are parsed as dotted names and checked for shape. The instance name is built by putting the
 * instance label in front of the type. Each TXT property is checked alone and then against the
 * keys before it.
 */
#include "servers/mdns/service_record.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "config/strict_json.hpp"

namespace tandrel::servers {

namespace {

using Fault = std::unexpected<std::string>;

std::expected<DnsName, std::string> service_type_name(std::string_view text) {
  auto name = parse_dotted_name(text);
  // "_http._tcp.local." passes; "_._tcp.local." fails, because the first label must be at least
  // two bytes.
  const bool shaped = name && name->labels.size() == 3 && name->labels[0].size() >= 2 &&
                      name->labels[0].front() == '_' && (name->labels[1] == "_tcp" || name->labels[1] == "_udp") &&
                      name->labels[2] == "local";
  // Any parse error text is replaced by this one message.
  if (!shaped) return Fault(fmt::format("service type must be '_name._tcp.local.' or '_name._udp.local.': '{}'", text));
  return name;
}

std::expected<DnsName, std::string> host_name(std::string_view text) {
  auto name = parse_dotted_name(text);
  if (!name) return Fault(fmt::format("host name: {}", name.error()));
  // At least two labels ending in "local", so "local." alone is refused.
  if (name->labels.size() < 2 || name->labels.back() != "local") {
    return Fault(fmt::format("host name must end with '.local.': '{}'", text));
  }
  return name;
}

std::expected<void, std::string> check_property(const TxtProperty& property) {
  const auto& [key, value] = property;
  const bool key_ok =
      !key.empty() && std::ranges::all_of(key, [](char c) { return c >= 0x20 && c <= 0x7E && c != '='; });
  if (!key_ok) return Fault(fmt::format("TXT key must be printable ASCII without '=': '{}'", key));
  // "key=value" must fit 255 bytes: key "a" with a 253-byte value is exactly 255 and passes; a
  // 254-byte value makes 256 and is refused.
  if (key.size() + 1 + value.size() > 255) return Fault(fmt::format("TXT property '{}' longer than 255 bytes", key));
  return {};
}

bool same_key(const std::string& a, const std::string& b) {
  return DnsName{{a}} == DnsName{{b}};  // keys compare without regard to ASCII case
}

}  // namespace

std::expected<ServiceRecord, std::string> make_service_record(std::string_view service_type,
                                                              std::string_view instance_name,
                                                              std::string_view host_name_text, Ipv4Bytes address,
                                                              std::uint16_t port, std::vector<TxtProperty> properties) {
  auto type = service_type_name(service_type);
  if (!type) return Fault(type.error());
  if (instance_name.empty() || instance_name.size() > kMaxLabelLength || !config::is_valid_utf8(instance_name)) {
    return Fault(fmt::format("instance name must be 1 to 63 bytes of UTF-8: '{}'", instance_name));
  }
  auto instance = concat({std::string(instance_name)}, *type);
  // The label alone can be valid while the full name still exceeds the wire limit.
  if (instance.wire_length() > kMaxNameLength) return Fault("instance name and type longer than 255 bytes");
  auto host = host_name(host_name_text);
  if (!host) return Fault(host.error());
  for (auto it = properties.begin(); it != properties.end(); ++it) {
    if (auto checked = check_property(*it); !checked) return Fault(checked.error());
    // Each key is compared only with those before it, so the error names the later of two
    // duplicates.
    if (std::any_of(properties.begin(), it, [&](const TxtProperty& p) { return same_key(p.first, it->first); })) {
      return Fault(fmt::format("TXT key given twice: '{}'", it->first));
    }
  }
  return ServiceRecord{std::move(*type), std::move(instance), std::move(*host), address, port, std::move(properties)};
}

}  // namespace tandrel::servers
