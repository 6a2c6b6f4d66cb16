// libFuzzer target for the two decoders that read trainer notifications: Indoor Bike Data and the
// Zwift-protocol riding data (through the same routing as the link loop).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ble/protocol/indoor_bike_data.hpp"
#include "ble/protocol/protobuf.hpp"
#include "ble/protocol/zwift_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);

  if (const auto s = tandrel::ble::parse_indoor_bike_data(input)) {
    if (s->power_watts > 3000 || s->cadence_rpm > 250 || !(s->speed_kmh >= 0.0F && s->speed_kmh <= 200.0F))
      std::abort();
  }
  if (const auto s = tandrel::ble::decode_riding_data(input)) {
    if (s->power_watts > 3000 || s->cadence_rpm > 250 || !(s->speed_kmh >= 0.0F && s->speed_kmh <= 200.0F) ||
        s->heart_rate) {
      std::abort();
    }
  }
  if (const auto payload = tandrel::ble::riding_data_payload(input)) {
    (void)tandrel::ble::decode_riding_data(*payload);
  }
  if (const auto v = tandrel::ble::read_varint(input)) {
    if (v->length == 0 || v->length > 10 || v->length > size) std::abort();
  }
  return 0;
}
