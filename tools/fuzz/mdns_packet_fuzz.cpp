// libFuzzer target for the mDNS responder's packet reader: whatever a packet holds, reading it
// ends without a fault; what is read writes back to a packet that reads the same; and the answer
// the responder would give to it can always be written.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "servers/mdns/dns_message.hpp"
#include "servers/mdns/service_answers.hpp"

namespace {

using tandrel::servers::ServiceAnswers;

ServiceAnswers& answers() {
  static ServiceAnswers service(*tandrel::servers::make_service_record(
      "_wahoo-fitness-tnp._tcp.local.", "ELITE AVANTI 01234 W", "ELITE-AVANTI-01234-W.local.", {10, 99, 0, 2}, 36866,
      {{"serial-number", "01234"}, {"mac-address", "24:DC:C3:E3:B5:D2"}, {"ble-service-uuids", "0x1826"}}));
  return service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = tandrel::servers::parse_dns_message(std::span<const std::uint8_t>(data, size));
  if (!parsed) return 0;
  const auto written = tandrel::servers::encode_dns_message(*parsed);
  if (!written) std::abort();
  const auto reread = tandrel::servers::parse_dns_message(*written);
  if (!reread || !(*reread == *parsed)) std::abort();

  // The first byte picks the querier's port and whether it asked this host alone.
  const std::uint16_t port = size > 0 && (data[0] & 1) ? 5353 : 40000;
  const bool unicast_only = size > 0 && (data[0] & 2);
  static auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  now += std::chrono::milliseconds(700);
  if (const auto reply = answers().answer(*parsed, port, unicast_only, now)) {
    if (!tandrel::servers::encode_dns_message(reply->message)) std::abort();
  }
  return 0;
}
