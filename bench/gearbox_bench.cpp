// The gearbox sits on the path from a button press to the trainer write: a shift with its
// snapshot and a fine step should each cost well under a microsecond. Each shift and fine step
// writes one info line; the plain runs drop every record at the facade's inline level check, as
// before logging is installed, the "WithInfoLine" runs let the line through to the installed
// outputs (console to /dev/null, daily file through the writer queue).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "log/logging.hpp"
#include "state/gearbox.hpp"

namespace {

using tandrel::config::AppConfig;
using tandrel::state::Gearbox;

// Logging installed once for the run, as in the program; its folder goes when the run ends.
struct InstalledLogging {
  std::optional<tandrel::log::Logging> logging;
  ~InstalledLogging() {
    if (!logging) return;
    logging->stop();
    std::error_code ec;
    std::filesystem::remove_all(logging->log_folder(), ec);
  }
};

void install_logging_once() {
  static InstalledLogging instance;
  if (instance.logging) return;
  ::unsetenv("TANDREL_LOG");
  auto folder = std::filesystem::temp_directory_path() / ("tandrel-gearbox-bench-" + std::to_string(::getpid()));
  const int console = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  instance.logging.emplace(tandrel::log::install_logging({folder, tandrel::util::system_wall_clock(), console}));
}

// Info lines pass (logging installed) or every record is dropped at the inline level check, which
// is where an uninstalled facade drops them.
class LogLevel {
 public:
  explicit LogLevel(tandrel::log::Level level) {
    install_logging_once();
    saved_ = tandrel::log::detail::max_level.exchange(static_cast<int>(level));
  }
  ~LogLevel() { tandrel::log::detail::max_level.store(saved_); }
  LogLevel(const LogLevel&) = delete;
  LogLevel& operator=(const LogLevel&) = delete;

 private:
  int saved_ = 0;
};

// Presses a second apart, so every shift moves one gear and every fine step 5 W; the direction
// turns at the ends so each iteration does the same work.
void shift_and_snapshot(benchmark::State& state, tandrel::log::Level level) {
  LogLevel log_level(level);
  Gearbox gearbox = Gearbox::from_config(AppConfig{});
  auto now = Gearbox::TimePoint{} + std::chrono::hours(1);
  std::int32_t direction = +1;
  for (auto _ : state) {
    now += std::chrono::seconds(1);
    auto snapshot = gearbox.shift(direction, now);
    benchmark::DoNotOptimize(snapshot);
    if (snapshot.current_gear + 1 == snapshot.total_gears || snapshot.current_gear == 0) direction = -direction;
  }
}

void fine_step(benchmark::State& state, tandrel::log::Level level) {
  LogLevel log_level(level);
  Gearbox gearbox = Gearbox::from_config(AppConfig{});
  auto now = Gearbox::TimePoint{} + std::chrono::hours(1);
  std::int32_t direction = +1;
  for (auto _ : state) {
    now += std::chrono::seconds(1);
    auto snapshot = gearbox.fine_adjust(direction, now);
    benchmark::DoNotOptimize(snapshot);
    if (snapshot.current_watts == 600 || snapshot.current_watts == 100) direction = -direction;
  }
}

void BM_GearboxShiftAndSnapshot(benchmark::State& state) { shift_and_snapshot(state, tandrel::log::Level::Off); }
void BM_GearboxShiftAndSnapshotWithInfoLine(benchmark::State& state) {
  shift_and_snapshot(state, tandrel::log::Level::Info);
}
void BM_GearboxFineStep(benchmark::State& state) { fine_step(state, tandrel::log::Level::Off); }
void BM_GearboxFineStepWithInfoLine(benchmark::State& state) { fine_step(state, tandrel::log::Level::Info); }

// What emitting "gearbox-update" adds: the snapshot as the interface's JSON text.
void BM_GearboxSnapshotJson(benchmark::State& state) {
  const Gearbox gearbox = Gearbox::from_config(AppConfig{});
  for (auto _ : state) {
    auto text = nlohmann::ordered_json(gearbox.snapshot()).dump();
    benchmark::DoNotOptimize(text);
  }
}

}  // namespace

BENCHMARK(BM_GearboxShiftAndSnapshot);
BENCHMARK(BM_GearboxShiftAndSnapshotWithInfoLine);
BENCHMARK(BM_GearboxFineStep);
BENCHMARK(BM_GearboxFineStepWithInfoLine);
BENCHMARK(BM_GearboxSnapshotJson);
