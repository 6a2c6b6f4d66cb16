#pragma once
// The DirCon server's mDNS advertisement: one "_wahoo-fitness-tnp._tcp.local." service under a
// device identity chosen by the cycling app, at the machine's outbound IPv4 address.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/clock.hpp"
#include "servers/mdns/responder.hpp"

namespace tandrel::servers {

inline constexpr const char* kDirconServiceType = "_wahoo-fitness-tnp._tcp.local.";

// The device a cycling app sees; the last three are the record's TXT properties.
struct DirconIdentity {
  std::string_view instance_name;
  std::string_view serial_number;
  std::string_view mac_address;
  std::string_view ble_service_uuids;
};

// "MyWhoosh" and "Rouvy" (exactly, case and all) meet an Elite Avanti trainer; every other app
// the system's own identity.
DirconIdentity dircon_identity(std::string_view cycling_app);

// The instance name with each blank replaced by '-', followed by ".local.".
std::string dircon_host_name(std::string_view instance_name);

// Keeps the advertisement alive; destroying it (or its shutdown()) sends the goodbye.
using DirconAdvertisement = std::unique_ptr<Responder>;

// Advertises the DirCon server on `port`. Never fails outwardly: a failure is logged at warn and
// gives nothing, and the server runs on without an advertisement. `clock` paces the
// announcements (the system clock when empty).
DirconAdvertisement advertise_dircon(std::uint16_t port, std::string_view cycling_app,
                                     std::shared_ptr<runtime::Clock> clock = nullptr);

}  // namespace tandrel::servers
