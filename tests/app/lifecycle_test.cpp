// The setup handler's two tasks, and what the interface sees when the bridge loop faults.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/lifecycle.hpp"
#include "commands/shared_state.hpp"
#include "log/log_sink.hpp"
#include "runtime/fault.hpp"
#include "runtime/runtime.hpp"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Records emissions; throws on the first emission of `fault_on`, as a faulty emitter would.
class RecordingHandle final : public state::AppHandle {
 public:
  // An empty fault_on means no emission ever throws.
  explicit RecordingHandle(std::string fault_on = {}) : fault_on_(std::move(fault_on)) {}

  std::expected<void, std::string> emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    if (!fault_on_.empty() && event == fault_on_) {
      // Cleared before the throw, so only the first matching emission fails and later ones are
      // recorded.
      fault_on_.clear();
      throw std::runtime_error("emitter broke");
    }
    // A thrown emission is not recorded; only recorded emissions wake waiters.
    events_.emplace_back(std::string(event), payload);
    changed_.notify_all();
    return {};
  }

  // The payload of the first emission of `event` (bounded wait).
  std::optional<Json> wait_for(const std::string& event) {
    std::unique_lock lock(mutex_);
    std::optional<Json> found;
    // Each wake rescans every recorded emission; after ten seconds without a match the result
    // stays empty, so the caller's ASSERT fails instead of the test hanging.
    changed_.wait_for(lock, 10s, [&] {
      for (const auto& [name, payload] : events_) {
        if (name == event) found = payload;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string fault_on_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Collects fault messages while it lives; a mutex guards the list between the handler and
// faults(), and the destructor removes the handler so no fault reaches a destroyed object.
class FaultLog {
 public:
  FaultLog() {
    runtime::set_fault_handler([this](const runtime::Fault& fault) {
      std::lock_guard lock(mutex_);
      faults_.push_back(fault.message);
    });
  }
  ~FaultLog() { runtime::set_fault_handler(nullptr); }
  std::vector<std::string> faults() {
    std::lock_guard lock(mutex_);
    return faults_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> faults_;
};

// Earlier tests of this program may have left a sink over objects that are gone.
class QuietLog final : public log::Sink {
 public:
  // Level Off and enabled() false mean no log line is formatted or written.
  log::Level max_level() const override { return log::Level::Off; }
  bool enabled(log::Level, std::string_view) const override { return false; }
  void write(log::Level, std::string_view, fmt::string_view, fmt::format_args) const override {}
  void flush(std::chrono::milliseconds) const override {}
};

// The quiet sink is installed before the state is built, so logging during the build goes nowhere.
commands::SharedState fresh_state() {
  log::install_sink(std::make_unique<QuietLog>());
  return commands::build_shared_state(
      config::AppConfig{}, commands::BridgeSupport{.keyboard = {}, .clock = std::make_shared<runtime::SystemClock>()});
}

TEST(SetupHook, EmitsTheFirstGearboxUpdateAndRunsTheBridgeFromItsSlot) {
  runtime::Runtime runtime(2);
  commands::SharedState shared = fresh_state();
  auto handle = std::make_shared<RecordingHandle>();
  setup_hook(runtime.executor(), handle, shared.bridge, shared.state);

  // The first gearbox-update must carry the current gear of a gearbox built from the same default
  // config.
  auto gearbox = handle->wait_for("gearbox-update");
  ASSERT_TRUE(gearbox);
  EXPECT_EQ((*gearbox)["current_gear"], state::Gearbox::from_config(config::AppConfig{}).snapshot().current_gear);

  // The loop took the Bridge and now takes the senders' reports.
  ASSERT_TRUE(shared.channels.status_tx.try_send({ble::Device::Square, ble::DevicePhase::Connecting}));
  auto status = handle->wait_for("connection-update");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["square_status"], "connecting");
  // The slot must be lockable while the loop runs, and it must hold no Bridge.
  auto slot = shared.bridge->try_lock();
  ASSERT_TRUE(slot);
  EXPECT_FALSE((*slot)->has_value());
}

TEST(SetupHook, BridgeLoopFaultIsReportedAndBothDevicesShowTheBackendStopped) {
  FaultLog faults;
  runtime::Runtime runtime(2);
  commands::SharedState shared = fresh_state();
  // This handle throws on its first telemetry-update, so one telemetry sample makes the bridge
  // loop's emit fail.
  auto handle = std::make_shared<RecordingHandle>("telemetry-update");
  setup_hook(runtime.executor(), handle, shared.bridge, shared.state);
  ASSERT_TRUE(handle->wait_for("gearbox-update"));

  // The sample's values only have to make the loop emit a telemetry-update.
  ASSERT_TRUE(shared.channels.telemetry_tx.try_send(
      ble::TelemetrySample{.speed_kmh = 30.0f, .power_watts = 200, .cadence_rpm = 90, .heart_rate = std::nullopt}));
  auto status = handle->wait_for("connection-update");
  ASSERT_TRUE(status);
  // After the fault, both devices read not connected, with no name and status "error".
  EXPECT_EQ(*status, Json::parse(R"({"square_connected":false,"trainer_connected":false,"square_name":null,)"
                                 R"("trainer_name":null,"square_status":"error","trainer_status":"error"})"));
  // Exactly one fault is reported, carrying the thrown message.
  EXPECT_EQ(faults.faults(), std::vector<std::string>{"emitter broke"});
}

TEST(SecondInstance, RunsShowUnminimizeAndFocusOnTheMainWindowWhateverEachReports) {
  // Each step returns true on the first pass and false on the second; the calls and their order
  // must be the same in both.
  for (bool outcome : {true, false}) {
    std::vector<std::string> steps;
    auto step = [&](const char* name) {
      // The name is captured by value, so each returned step keeps its own name after step()
      // returns.
      return [&steps, name, outcome](const char* label) {
        steps.push_back(std::string(name) + " " + label);
        return outcome;
      };
    };
    bring_main_window_forward(
        WindowSteps{.show = step("show"), .unminimize = step("unminimize"), .focus = step("focus")});
    EXPECT_EQ(steps, (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
  }
}

}  // namespace
}  // namespace tandrel::app
