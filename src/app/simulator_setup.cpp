/*
 * Replaces the Bluetooth backend with a simulated world when the environment asks for it.
 * install_simulator builds the world, registers its manager as the platform factory, and hooks a
 * logger onto the simulated FTMS trainer. If a script is named, it reads the script and spawns a
 * task that waits for the square button subscription and then plays the presses. The factory is
 * set before the script is read, so a bad script still leaves the simulator in place.
 */
#include "app/simulator_setup.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "ble/devices/adapter.hpp"
#include "ble/gatt_uuids.hpp"
#include "ble/sim/press_script.hpp"
#include "log/log.hpp"
#include "runtime/spawn.hpp"
#include "util/small_file.hpp"

namespace tandrel::app {

namespace {

using namespace std::chrono_literals;
constexpr auto kTarget = "tandrel_app_lib::ble::sim";
// The polling interval for the button subscription: 50 ms between checks.
constexpr auto kPoll = 50ms;

// Logs each change of what the FTMS trainer has been told, so a run shows that presses reach it.
// Follows the trainer's writes rather than polling it, so an idle program stays asleep.
void report_trainer(const std::shared_ptr<ble::sim::SimFtmsTrainer>& trainer) {
  // Holds the last target power and simulation that were logged. The mutex serialises callbacks
  // that compare and update them.
  struct Told {
    std::mutex mutex;
    std::optional<std::uint16_t> target;
    std::optional<ble::sim::SimFtmsSimulation> simulation;
  };
  // The callback holds the trainer weakly. A strong reference stored in the trainer's own callback
  // would keep the trainer alive forever.
  trainer->on_told([weak = std::weak_ptr<ble::sim::SimFtmsTrainer>(trainer), told = std::make_shared<Told>()] {
    const auto trainer = weak.lock();
    if (!trainer) return;
    const std::lock_guard lock(told->mutex);
    // Only a change is logged. A change to no target updates the stored value without writing a
    // line.
    if (auto now = trainer->target_power(); now != told->target) {
      told->target = now;
      if (told->target) LOG_INFO(kTarget, "Simulated trainer: target power {}W", *told->target);
    }
    if (auto now = trainer->simulation(); now != told->simulation) {
      told->simulation = now;
      if (told->simulation) LOG_INFO(kTarget, "Simulated trainer: grade {}%", told->simulation->grade_text());
    }
  });
}

// The world is taken by value, so the task keeps its own copy while it waits. It checks every
// kPoll until the program subscribes to the square button characteristic.
runtime::Task<void> play_when_listened(ble::sim::SimWorld world, std::vector<ble::sim::ScriptStep> script,
                                       std::shared_ptr<runtime::Clock> clock) {
  while (!world.square->subscribed(ble::kSquareButtonCharUuid)) co_await clock->sleep(kPoll);
  LOG_INFO(kTarget, "Playing the press script ({} steps)", script.size());
  co_await ble::sim::play_press_script(world, std::move(script), clock);
  LOG_INFO(kTarget, "Press script finished");
}

// A script of timed presses is a few lines; the limit keeps a device named by mistake out.
constexpr std::size_t kMaxScriptBytes = 1 << 20;

std::expected<std::vector<ble::sim::ScriptStep>, std::string> read_script(const char* path) {
  // Reading stops at 1 MiB, so a path that names a device or a huge file is not read in full.
  auto text = util::read_small_file(path, kMaxScriptBytes);
  // An unreadable file and a bad script get different messages, both naming the path.
  if (!text) return std::unexpected(fmt::format("Cannot read the press script {}: {}", path, text.error().message()));
  auto steps = ble::sim::parse_press_script(*text);
  if (!steps) return std::unexpected(fmt::format("Press script {}: {}", path, steps.error()));
  return steps;
}

}  // namespace

bool simulator_requested() {
  const char* value = std::getenv(kBleBackendVariable);
  // The match is exact and case-sensitive: "SIM" or "sim " does not select the simulator.
  return value != nullptr && std::string_view(value) == "sim";
}

std::expected<std::shared_ptr<ble::sim::SimWorld>, std::string> install_simulator(asio::any_io_executor executor) {
  auto clock = std::make_shared<runtime::SystemClock>();
  auto world = std::make_shared<ble::sim::SimWorld>(ble::sim::make_sim_world(clock, executor));
  // From here on, the platform's manager is the simulated world's manager.
  ble::set_platform_manager_factory([world] { return std::shared_ptr<ble::Manager>(world->manager); });
  LOG_INFO(kTarget, "Using the Bluetooth simulator");
  report_trainer(world->ftms_trainer);

  const char* path = std::getenv(kSimScriptVariable);
  // An unset or empty variable means the simulator runs with no script.
  if (path == nullptr || *path == '\0') return world;
  auto script = read_script(path);
  // The factory is already set, so the caller gets this error while the simulator stays installed.
  if (!script) return std::unexpected(script.error());
  // The spawned task owns the script and a copy of the world. It returns at once and plays later.
  runtime::spawn(executor, play_when_listened(*world, std::move(*script), clock));
  return world;
}

}  // namespace tandrel::app
