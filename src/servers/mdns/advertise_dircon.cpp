/*
 * Publishes the DirCon service over mDNS under an identity picked by the cycling app's name. Each
 * of the two apps named here gets a fixed identity, and every other name gets the program's own.
 * The identity supplies the instance name, the derived host name and three TXT properties. A
 * failure to create the responder, build the record or register it is logged and returns a null
 * advertisement.
 */
#include "servers/mdns/advertise_dircon.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "servers/mdns/local_ipv4.hpp"
#include "servers/mdns/service_record.hpp"

namespace tandrel::servers {

namespace {

constexpr auto kTarget = "tandrel_app_lib::servers::dircon";

constexpr DirconIdentity kMyWhooshIdentity{"ELITE AVANTI 01234 W", "01234", "24:DC:C3:E3:B5:D2", "0x1826"};
constexpr DirconIdentity kRouvyIdentity{"ELITE AVANTI 01234 W", "01234", "24:DC:C3:E3:B5:01", "0x1826"};
constexpr DirconIdentity kOwnIdentity{"Tandrel", "TD0001", "AA:BB:CC:DD:EE:FF", "0x1818,0x1826"};

}  // namespace

// Matching is exact and case-sensitive.
DirconIdentity dircon_identity(std::string_view cycling_app) {
  if (cycling_app == "MyWhoosh") return kMyWhooshIdentity;
  if (cycling_app == "Rouvy") return kRouvyIdentity;
  return kOwnIdentity;
}

// Example: instance name "A B C" becomes host "A-B-C.local."; only spaces are replaced.
std::string dircon_host_name(std::string_view instance_name) {
  std::string host(instance_name);
  std::ranges::replace(host, ' ', '-');
  return host + ".local.";
}

DirconAdvertisement advertise_dircon(std::uint16_t port, std::string_view cycling_app,
                                     std::shared_ptr<runtime::Clock> clock) {
  // The same address is given to the responder and to the service record, so the address
  // advertised is the one the responder uses.
  const auto address = local_ipv4();
  const auto identity = dircon_identity(cycling_app);
  auto responder = Responder::create(
      {.address = address, .confine_to_loopback = mdns_confined_to_loopback(), .clock = std::move(clock)});
  if (!responder) {
    LOG_WARN(kTarget, "mDNS: failed to create daemon: {}", responder.error());
    return nullptr;
  }
  std::vector<TxtProperty> properties{{"serial-number", std::string(identity.serial_number)},
                                      {"mac-address", std::string(identity.mac_address)},
                                      {"ble-service-uuids", std::string(identity.ble_service_uuids)}};
  auto record = make_service_record(kDirconServiceType, identity.instance_name,
                                    dircon_host_name(identity.instance_name), address, port, std::move(properties));
  if (!record) {
    LOG_WARN(kTarget, "mDNS: failed to create service info: {}", record.error());
    return nullptr;
  }
  if (auto registered = (*responder)->register_service(std::move(*record)); !registered) {
    LOG_WARN(kTarget, "mDNS: failed to register service: {}", registered.error());
    return nullptr;
  }
  LOG_INFO(kTarget, "mDNS: advertising '{}' on {}:{}", identity.instance_name, ipv4_text(address), port);
  // Ownership of the registered responder passes to the caller.
  return std::move(*responder);
}

}  // namespace tandrel::servers
