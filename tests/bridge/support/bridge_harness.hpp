/*
 * Runs the bridge loop on a driven clock, with helpers that send on the bridge's channels and then
 * settle, so every effect has happened when a helper returns. Calls go in order: connect trainers,
 * then start, then drive with action, telemetry and status. Results are read back through
 * with_state, trainer, lines, app and key_events, and the destructor stops the loop. Keyboard
 * events land in key_events through a factory that copies that shared pointer.
 */
#pragma once
// The real bridge loop on one test thread with a driven clock, wired to recording stand-ins for
// the windows and the keyboard, and to simulated trainers.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ble/devices/trainer.hpp"
#include "ble/support/driven.hpp"
#include "bridge/bridge.hpp"
#include "bridge/bridge_loop.hpp"
#include "bridge/keyboard.hpp"
#include "runtime/cancellation_token.hpp"
#include "state/app_handle.hpp"
#include "state/app_state.hpp"
#include "state/server_handles.hpp"
#include "support/log_capture.hpp"

namespace tandrel::test {

class RecordingApp final : public state::AppHandle {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };

  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    // The event is recorded before the refusal check, so a refused emit still shows in take().
    events_.push_back({std::string(event), payload});
    if (refuse_) return std::unexpected(std::string("window gone"));
    return {};
  }

  std::vector<Event> take() {
    std::lock_guard lock(mutex_);
    // Swaps in an empty list, so each call returns only the events since the previous one.
    return std::exchange(events_, {});
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    // Drains the events just as take() does.
    for (auto& e : take()) out.push_back(e.name);
    return out;
  }
  void refuse(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
  bool refuse_ = false;
};

struct KeyEvent {
  bridge::KeySym key;
  bool down;
  bool operator==(const KeyEvent&) const = default;
};

class RecordingKeyboard final : public bridge::KeyboardOutput {
 public:
  explicit RecordingKeyboard(std::shared_ptr<std::vector<KeyEvent>> events) : events_(std::move(events)) {}
  std::expected<void, std::string> send_key(bridge::KeySym key, bool down) override {
    events_->push_back({key, down});
    return {};
  }

 private:
  std::shared_ptr<std::vector<KeyEvent>> events_;
};

struct BridgeHarness {
  explicit BridgeHarness(config::AppConfig config = {})
      : state(state::make_app_state(std::move(config))),
        keyboard(std::make_shared<bridge::Keyboard>([events = key_events]() {
          return std::expected<std::unique_ptr<bridge::KeyboardOutput>, std::string>(
              std::make_unique<RecordingKeyboard>(events));
        })) {}

  ~BridgeHarness() { stop_loop(); }

  // Connects a simulated trainer and puts it in the trainer slot, before the loop runs.
  template <class Sim>
  void connect(const std::shared_ptr<Sim>& sim, const std::string& protocol) {
    // A failed connect throws with the error's text, so the test stops before start.
    auto connected = driven.run(ble::connect_trainer_ble(sim, protocol, 75.0F, driven.clock));
    if (!connected) throw std::runtime_error(connected.error().to_string());
    auto trainer = std::make_shared<ble::Trainer>(std::move(*connected));
    // The coroutine takes slot and trainer as parameters rather than captures, so they live in its
    // frame while driven.run waits on it.
    driven.run([](ble::TrainerSlot slot, std::shared_ptr<ble::Trainer> t) -> runtime::Task<void> {
      auto held = co_await slot->lock();
      *held = std::move(t);
    }(trainer_slot, trainer));
  }

  void start() {
    // The bridge is created only here, so channels stays empty until start runs.
    bridge = bridge::Bridge::create({trainer_slot, mywhoosh_slot, server_handles, keyboard, driven.clock});
    channels = bridge->channels();
    driven.start(bridge::bridge_loop(bridge, app, state, stop));
    // Settling lets the loop reach its first wait before a test sends anything.
    driven.settle();
  }

  void stop_loop() {
    // Returns early if start never ran or the loop was already stopped, so the destructor may
    // follow an explicit stop_loop.
    if (!bridge) return;
    // Cancelling and then settling lets the loop exit before the bridge it uses is released.
    stop.cancel();
    driven.settle();
    bridge.reset();
  }

  void action(std::string_view id) {
    driven.run(channels.action_tx.send(ble::decode_action(id)));
    driven.settle();
  }
  void telemetry(ble::TelemetrySample sample) {
    driven.run(channels.telemetry_tx.send(sample));
    driven.settle();
  }
  void status(std::string_view device, std::string_view phase) {
    // value() throws when either name does not parse.
    driven.run(channels.status_tx.send({ble::parse_device(device).value(), ble::parse_phase(phase).value()}));
    driven.settle();
  }

  // Runs `read` on the locked application state.
  template <class F>
  auto with_state(F read) {
    return driven.run(
        [](state::AppStateCell cell, F f) -> runtime::Task<decltype(f(std::declval<state::AppState&>()))> {
          auto held = co_await cell->lock();
          co_return f(*held);
        }(state, std::move(read)));
  }

  std::shared_ptr<ble::Trainer> trainer() {
    return driven.run([](ble::TrainerSlot slot) -> runtime::Task<std::shared_ptr<ble::Trainer>> {
      auto held = co_await slot->lock();
      // An empty slot yields nullptr.
      co_return held->value_or(nullptr);
    }(trainer_slot));
  }

  // Log lines of one level and target since the last call.
  std::vector<std::string> lines(log::Level level, const std::string& target) {
    std::vector<std::string> out;
    // take() drains every record, so lines of other levels or targets are discarded here, not kept
    // for a later call.
    for (auto& r : log.take()) {
      if (r.level == level && r.target == target) out.push_back(r.message);
    }
    return out;
  }

  // Declared first, so the shared sink is installed before the other fields are built.
  LogCapture& log = LogCapture::installed();
  ble::testing::Driven driven;
  state::AppStateCell state;
  ble::TrainerSlot trainer_slot = runtime::make_slot<std::shared_ptr<ble::Trainer>>();
  state::MyWhooshSenderSlot mywhoosh_slot = runtime::make_slot<std::shared_ptr<state::MyWhooshSender>>();
  state::ServerHandlesCell server_handles = state::make_server_handles();
  std::shared_ptr<std::vector<KeyEvent>> key_events = std::make_shared<std::vector<KeyEvent>>();
  std::shared_ptr<bridge::Keyboard> keyboard;
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
  runtime::CancellationToken stop;
  std::shared_ptr<bridge::Bridge> bridge;
  bridge::BridgeChannels channels;
};

}  // namespace tandrel::test
