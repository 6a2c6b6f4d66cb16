// The cost of a log call on the calling thread: a record the filter drops, a record that passes
// (console to /dev/null, file through the writer queue), and {fmt} alone formatting the same line.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "log/log.hpp"
#include "log/logging.hpp"

namespace {

constexpr const char* kTarget = "tandrel_app_lib::bridge::gearbox";

// One installation for the whole run, as in the program; its folder goes when the run ends.
struct Installed {
  std::optional<tandrel::log::Logging> logging;
  ~Installed() {
    if (!logging) return;
    logging->stop();
    std::error_code ec;
    std::filesystem::remove_all(logging->log_folder(), ec);
  }
};

tandrel::log::Logging& logging() {
  static Installed instance;
  auto& installed = instance.logging;
  if (!installed) {
    ::unsetenv("TANDREL_LOG");
    auto folder = std::filesystem::temp_directory_path() / ("tandrel-log-bench-" + std::to_string(::getpid()));
    int console = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    installed.emplace(tandrel::log::install_logging({folder, tandrel::util::system_wall_clock(), console}));
  }
  return *installed;
}

void BM_LogFilteredOut(benchmark::State& state) {
  logging();
  int gear = 3;
  for (auto _ : state) {
    LOG_DEBUG(kTarget, "Gear {} -> {} at {} W", gear, gear + 1, 212.5);
    benchmark::DoNotOptimize(gear);
  }
}
BENCHMARK(BM_LogFilteredOut);

void BM_LogPassing(benchmark::State& state) {
  logging();
  int gear = 3;
  for (auto _ : state) {
    LOG_INFO(kTarget, "Gear {} -> {} at {} W", gear, gear + 1, 212.5);
    benchmark::DoNotOptimize(gear);
  }
  logging().drain();
}
BENCHMARK(BM_LogPassing);

void BM_FmtAloneSameLine(benchmark::State& state) {
  int gear = 3;
  for (auto _ : state) {
    auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    auto message = fmt::format("Gear {} -> {} at {} W", gear, gear + 1, 212.5);
    auto line = fmt::format("{:%Y-%m-%dT%H:%M:%S}Z {:>5} {}: {}\n", now, "INFO", kTarget, message);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_FmtAloneSameLine);

}  // namespace
