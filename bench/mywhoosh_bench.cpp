// The MyWhoosh Link line for one control, built on the server task for every control it sends.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "servers/mywhoosh/mywhoosh_line.hpp"

namespace {

void BM_MyWhooshLine(benchmark::State& state) {
  const nlohmann::json control{{"GearShifting", "1"}};
  for (auto _ : state) {
    auto line = tandrel::servers::mywhoosh_line(control);
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MyWhooshLine);

}  // namespace
