// The mDNS responder's work per packet: reading a browser's query, choosing the answer and writing
// it. Every packet on the network's mDNS group reaches the responder's thread, so this bounds the
// packet rate it keeps up with.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "servers/mdns/dns_message.hpp"
#include "servers/mdns/service_answers.hpp"

namespace {

using namespace tandrel::servers;

ServiceAnswers avanti() {
  return ServiceAnswers(*make_service_record(
      "_wahoo-fitness-tnp._tcp.local.", "ELITE AVANTI 01234 W", "ELITE-AVANTI-01234-W.local.", {192, 168, 1, 20}, 36866,
      {{"serial-number", "01234"}, {"mac-address", "24:DC:C3:E3:B5:D2"}, {"ble-service-uuids", "0x1826"}}));
}

std::vector<std::uint8_t> browse_query() {
  DnsMessage query;
  query.questions.push_back({*parse_dotted_name("_wahoo-fitness-tnp._tcp.local."), dns_type::kPtr, kClassIn, false});
  return *encode_dns_message(query);
}

void BM_MdnsAnswerBrowseQuery(benchmark::State& state) {
  auto answers = avanti();
  const auto packet = browse_query();
  auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  for (auto _ : state) {
    now += std::chrono::seconds(2);  // past the once-a-second limit, so every query is answered
    const auto query = parse_dns_message(packet);
    const auto reply = answers.answer(*query, kMdnsPort, false, now);
    auto bytes = encode_dns_message(reply->message);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MdnsAnswerBrowseQuery);

// A query for another service: read and dropped, the common case on a busy network.
void BM_MdnsIgnoreOtherQuery(benchmark::State& state) {
  auto answers = avanti();
  DnsMessage other;
  other.questions.push_back({*parse_dotted_name("_airplay._tcp.local."), dns_type::kPtr, kClassIn, false});
  const auto packet = *encode_dns_message(other);
  const auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  for (auto _ : state) {
    const auto query = parse_dns_message(packet);
    auto reply = answers.answer(*query, kMdnsPort, false, now);
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MdnsIgnoreOtherQuery);

}  // namespace
