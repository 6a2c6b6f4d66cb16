/*
 * Times the protocol codecs on fixed inputs: parsing an indoor-bike-data notification, decoding a
 * riding-data message, and encoding a trainer command and a target power. Every loop hands its
 * result to DoNotOptimize, so the compiler cannot drop the call being measured. The inputs are
 * constants, so the figures cover the codec work alone and not the cost of building input.
 */
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "ble/protocol/indoor_bike_data.hpp"
#include "ble/protocol/zwift_protocol.hpp"

namespace {

using namespace tandrel::ble;

// A real trainer's notification: speed, cadence, distance, power and elapsed time.
constexpr std::array<std::uint8_t, 13> kIndoorBikeData = {0x54, 0x08, 0x7E, 0x07, 0x9E, 0x00, 0xD3,
                                                          0x00, 0x00, 0x3D, 0x00, 0x28, 0x00};
// A fixed message for the riding-data decoder. Being constexpr, the same bytes feed every
// iteration.
constexpr std::array<std::uint8_t, 10> kRidingData = {0x08, 0x88, 0x27, 0x10, 0x88, 0x0E, 0x18, 0x9A, 0x82, 0x01};

void BM_ParseIndoorBikeData(benchmark::State& state) {
  for (auto _ : state) {
    auto sample = parse_indoor_bike_data(kIndoorBikeData);
    benchmark::DoNotOptimize(sample);
  }
}
BENCHMARK(BM_ParseIndoorBikeData);

void BM_DecodeRidingData(benchmark::State& state) {
  for (auto _ : state) {
    auto sample = decode_riding_data(kRidingData);
    benchmark::DoNotOptimize(sample);
  }
}
BENCHMARK(BM_DecodeRidingData);

void BM_EncodeTrainerCommand(benchmark::State& state) {
  for (auto _ : state) {
    // All arguments are constants, so every iteration encodes the same command.
    auto bytes = encode_trainer_command(0.0F, -2.5F, 0.004F, 0.51F, 27500U, 75.0F);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_EncodeTrainerCommand);

void BM_EncodeTargetPower(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = encode_target_power(250);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_EncodeTargetPower);

}  // namespace
