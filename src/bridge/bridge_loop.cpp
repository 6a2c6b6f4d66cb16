#include "bridge/bridge_loop.hpp"

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "ble/action.hpp"
#include "bridge/bridge.hpp"
#include "bridge/bridge_dispatch.hpp"
#include "bridge/keyboard.hpp"
#include "bridge/mywhoosh_control.hpp"
#include "bridge/trainer_control.hpp"
#include "config/config_model.hpp"
#include "log/log.hpp"
#include "runtime/spawn.hpp"
#include "runtime/until_cancelled.hpp"
#include "state/events.hpp"
#include "state/mywhoosh_sender.hpp"

namespace tandrel::bridge {

namespace {

constexpr auto kTarget = "tandrel_app_lib::bridge";
constexpr auto kAppTarget = "tandrel_app_lib";
// Room for a pending item of each source; the readers wait beyond it, so a slow loop still slows
// its senders down.
constexpr std::size_t kLoopQueueCapacity = 4;

struct Tick {};
struct ActionsEnded {};
struct Stop {};
using LoopEvent = std::variant<ble::Action, ble::TelemetrySample, ble::DeviceStatus, Tick, ActionsEnded, Stop>;

// Each source has a reader of its own that never gives up a receive half-way, so no item is lost
// to a race between sources; the loop reads the one queue they feed.
// Neither end races anything here, so taking and putting without suspending is safe whenever
// it succeeds; it saves a trip through the scheduler on the main road.
template <class T>
runtime::Task<void> forward(runtime::Receiver<T> rx, runtime::Sender<LoopEvent> out, bool report_end) {
  for (;;) {
    auto item = rx.try_recv();
    if (!item) item = co_await rx.recv();
    if (!item) {
      if (report_end) co_await out.send(ActionsEnded{});
      co_return;
    }
    LoopEvent event(std::move(*item));
    if (auto put = out.try_send(event); put || put.error().is_closed()) {
      if (!put) co_return;
      continue;
    }
    if (!co_await out.send(std::move(event))) co_return;
  }
}

// The ticker marks a tick due at every 50 ms deadline (a tick still due is not marked twice, so
// ticks missed while the loop is busy are skipped) and wakes an idle loop with a Tick item. The
// loop runs a due tick before it takes its next item, so the tick never waits behind a backlog.
//
// It keeps to the clock only while the loop wants ticks (a button held, a ramp, a pending
// settle); otherwise it waits for the loop to want them again and the program sleeps. Its
// deadlines stay on the grid laid from the loop's start, so a tick comes exactly when it would
// have come had the ticker never stopped: the ticks it leaves out are those that had nothing to do.
struct TickState {
  std::atomic<bool> due{false};
  std::atomic<bool> wake_queued{false};
  std::atomic<bool> wanted{false};
};

runtime::Task<void> tick(std::shared_ptr<runtime::Clock> clock, runtime::Sender<LoopEvent> out,
                         std::shared_ptr<TickState> ticks, runtime::Receiver<std::monostate> wanted_again,
                         runtime::CancellationToken done) {
  auto next = clock->now();
  for (;;) {
    if (!ticks->wanted.load()) {
      auto woken = co_await runtime::until_cancelled(done, wanted_again.recv());
      if (!woken || !*woken) co_return;
      // The first deadline of the grid not before now; none that has been ticked already.
      const auto now = clock->now();
      if (next < now) next += ((now - next) + kBridgeTick - runtime::Clock::duration(1)) / kBridgeTick * kBridgeTick;
      continue;
    }
    if (!co_await runtime::until_cancelled(done, clock->sleep_until(next))) co_return;
    if (ticks->wanted.load()) {
      ticks->due.store(true);
      if (!ticks->wake_queued.exchange(true)) {
        auto sent = out.try_send(Tick{});
        if (!sent) {
          ticks->wake_queued.store(false);
          if (sent.error().is_closed()) co_return;
        }
      }
    }
    next += kBridgeTick;
    const auto now = clock->now();
    if (next <= now) next += ((now - next) / kBridgeTick + 1) * kBridgeTick;
  }
}

runtime::Task<void> watch_stop(runtime::CancellationToken done, runtime::Sender<LoopEvent> out) {
  co_await done.cancelled();
  co_await out.send(Stop{});
}

void emit(state::AppHandle& app, std::string_view event, const nlohmann::ordered_json& payload) {
  auto emitted = app.emit(event, payload);
  if (!emitted) LOG_WARN(kTarget, "Failed to emit {}: {}", event, emitted.error());
}

struct HeldKey {
  std::string name;
};
struct HeldSteer {};
using HeldInput = std::variant<std::monostate, HeldKey, HeldSteer>;

class BridgeRun {
 public:
  BridgeRun(std::shared_ptr<Bridge> bridge, std::shared_ptr<state::AppHandle> app, state::AppStateCell state)
      : bridge_(std::move(bridge)), app_(std::move(app)), state_(std::move(state)) {}

  runtime::Task<void> on_action(const ble::Action& action) {
    using ble::ActionKind;
    switch (action.kind) {
      case ActionKind::Gear: co_await on_gear(action.gear); break;
      case ActionKind::Release: co_await on_release(); break;
      case ActionKind::Key: on_key(action.argument); break;
      case ActionKind::MyWhoosh: co_await on_mywhoosh(action.argument); break;
      case ActionKind::Resync: co_await on_resync(); break;
      case ActionKind::None:
      case ActionKind::Unknown: LOG_DEBUG(kTarget, "Unknown action: {}", action); break;
    }
  }

  runtime::Task<void> on_telemetry(const ble::TelemetrySample& sample) {
    state::Telemetry copy;
    {
      auto state = co_await state_->lock();
      state->telemetry = state::Telemetry::from_sample(sample);
      copy = state->telemetry;
    }
    emit(*app_, state::kTelemetryUpdateEvent, nlohmann::ordered_json(copy));
  }

  runtime::Task<void> on_status(ble::DeviceStatus status) {
    using ble::DevicePhase;
    state::ConnectionStatus copy;
    bool controller_lost = false;
    {
      auto state = co_await state_->lock();
      controller_lost = status.device == ble::Device::Square &&
                        state->connection.square_status == DevicePhase::Connected &&
                        status.phase != DevicePhase::Connected;
      state->connection.record_phase(status);
      copy = state->connection;
    }
    emit(*app_, state::kConnectionUpdateEvent, nlohmann::ordered_json(copy));
    // A controller that went away can no longer report its release: act as if it did, so no
    // ramp runs on and no key stays down.
    if (controller_lost) co_await on_release();
  }

  runtime::Task<void> on_tick() {
    if (long_press_active_) {
      auto state = co_await state_->lock();
      if (auto snapshot = state->gearbox.ramp_tick(std::chrono::duration<double>(kBridgeTick).count())) {
        emit(*app_, state::kGearboxUpdateEvent, nlohmann::ordered_json(*snapshot));
        co_await apply_to_trainer(*bridge_, *state);
      }
    }
    if (pressed_action_ && pressed_at_ && !long_press_active_) {
      auto state = co_await state_->lock();
      const auto held_for = std::chrono::duration_cast<std::chrono::milliseconds>(clock().now() - *pressed_at_);
      if (!config::is_bridge_mode(state->config) && held_for >= kLongPress) {
        const auto direction = ramp_direction(*pressed_action_);
        state->gearbox.start_ramp(direction);
        emit(*app_, state::kGearboxUpdateEvent, nlohmann::ordered_json(state->gearbox.snapshot()));
        long_press_active_ = true;
        LOG_DEBUG(kTarget, "Long-press ramp started (dir={:+})", direction);
      }
    }
    co_await settle_erg(*bridge_);
  }

  // Whether a tick may have something to do: a held gear button (its long-press window, then its
  // ramp) or an ERG target waiting to settle.
  bool needs_ticks() const { return pressed_action_.has_value() || long_press_active_ || bridge_->erg_settle_deadline; }

 private:
  runtime::Clock& clock() const { return *bridge_->links().clock; }

  runtime::Task<void> on_gear(ble::GearAction action) {
    pressed_action_ = action;
    pressed_at_ = clock().now();
    auto state = co_await state_->lock();
    if (config::is_bridge_mode(state->config)) {
      const auto command = dircon_shift(action, state->config.drivetrain_chainrings.size());
      state.unlock();
      co_await state::send_dircon(bridge_->links().server_handles, command);
      co_return;
    }
    const auto move = gearbox_move(action);
    const auto snapshot = move.shift ? state->gearbox.shift(move.direction, *pressed_at_)
                                     : state->gearbox.fine_adjust(move.direction, *pressed_at_);
    emit(*app_, state::kGearboxUpdateEvent, nlohmann::ordered_json(snapshot));
    co_await apply_to_trainer(*bridge_, *state);
  }

  runtime::Task<void> on_release() {
    auto held = std::exchange(held_, HeldInput{});
    if (std::holds_alternative<HeldSteer>(held)) {
      auto slot = co_await bridge_->links().mywhoosh_tx->lock();
      if (const auto sender = slot.get()) {
        auto sent = sender->try_send(steering_center_control());
        if (!sent) LOG_WARN(kTarget, "Failed to send steering center: {}", sent.error().message());
      }
    } else if (auto* key = std::get_if<HeldKey>(&held)) {
      release_key(key->name);
    }
    if (long_press_active_) {
      auto state = co_await state_->lock();
      emit(*app_, state::kGearboxUpdateEvent, nlohmann::ordered_json(state->gearbox.ramp_stop()));
      co_await apply_to_trainer(*bridge_, *state);
      long_press_active_ = false;
    }
    pressed_action_.reset();
    pressed_at_.reset();
  }

  void on_key(std::string_view name) {
    let_go_of_key();
    auto pressed = bridge_->links().keyboard->press_key(name);
    if (!pressed) LOG_WARN(kTarget, "Key press failed: {}", pressed.error());
    held_ = HeldKey{std::string(name)};
  }

  runtime::Task<void> on_mywhoosh(std::string_view action) {
    auto control = mywhoosh_control(action);
    {
      auto slot = co_await bridge_->links().mywhoosh_tx->lock();
      if (const auto sender = slot.get()) {
        auto sent = sender->try_send(std::move(control));
        if (!sent) LOG_WARN(kTarget, "Failed to send MyWhoosh control '{}': {}", action, sent.error().message());
      } else {
        LOG_DEBUG(kTarget, "MyWhoosh action '{}' (no client connected)", action);
      }
    }
    if (action == "steer_left" || action == "steer_right") {
      let_go_of_key();
      held_ = HeldSteer{};
    }
  }

  runtime::Task<void> on_resync() {
    bridge_->erg_settle_target.reset();
    bridge_->erg_settle_deadline.reset();
    auto state = co_await state_->lock();
    // In bridge mode the trainer follows the cycling app: the DirCon server re-sends what the app
    // last asked for, and the idle gearbox stays out of it.
    if (config::is_bridge_mode(state->config)) {
      state.unlock();
      co_await state::send_dircon(bridge_->links().server_handles, state::Resync{});
      co_return;
    }
    co_await apply_to_trainer(*bridge_, *state);
    LOG_INFO(kTarget, "Resync: sent gearbox state to trainer (mode={})", state->config.gear_mode);
  }

  // A key still down is let go before anything else takes its place, so no key stays down in
  // the system.
  void let_go_of_key() {
    if (auto* key = std::get_if<HeldKey>(&held_)) release_key(key->name);
    held_ = std::monostate{};
  }

  void release_key(const std::string& name) {
    auto released = bridge_->links().keyboard->release_key(name);
    if (!released) LOG_WARN(kTarget, "Key release failed: {}", released.error());
  }

  std::shared_ptr<Bridge> bridge_;
  std::shared_ptr<state::AppHandle> app_;
  state::AppStateCell state_;
  HeldInput held_;
  std::optional<ble::GearAction> pressed_action_;
  std::optional<runtime::Clock::time_point> pressed_at_;
  bool long_press_active_ = false;
};

}  // namespace

runtime::Task<void> bridge_loop(std::shared_ptr<Bridge> bridge, std::shared_ptr<state::AppHandle> app,
                                state::AppStateCell state, runtime::CancellationToken stop) {
  const auto executor = co_await asio::this_coro::executor;
  const auto done = stop.child_token();
  const auto wake_readers = bridge->channels();
  std::optional<runtime::Receiver<LoopEvent>> events;
  {
    auto [events_tx, events_rx] = runtime::channel<LoopEvent>(kLoopQueueCapacity);
    events.emplace(std::move(events_rx));
    // The helpers share the loop's strand: a hand-over between them and the loop then stays on
    // the thread that runs the strand instead of waking another worker.
    const auto beside_loop = [&executor](runtime::Task<void> task) {
      runtime::spawn_on_strand(executor, std::move(task));
    };
    auto& receivers = bridge->receivers();
    beside_loop(forward(std::move(receivers.action_rx), events_tx, true));
    beside_loop(forward(std::move(receivers.telemetry_rx), events_tx, false));
    beside_loop(forward(std::move(receivers.status_rx), events_tx, false));
    auto ticks = std::make_shared<TickState>();
    auto [wanted_tx, wanted_rx] = runtime::channel<std::monostate>(1);
    beside_loop(tick(bridge->links().clock, events_tx, ticks, std::move(wanted_rx), done));
    beside_loop(watch_stop(done, events_tx));

    BridgeRun run(bridge, std::move(app), std::move(state));
    for (bool running = true; running;) {
      if (run.needs_ticks()) {
        if (!ticks->wanted.exchange(true)) (void)wanted_tx.try_send(std::monostate{});
      } else {
        ticks->wanted.store(false);
      }
      if (ticks->due.exchange(false)) {
        co_await run.on_tick();
        continue;
      }
      auto event = events->try_recv();
      if (!event) event = co_await events->recv();
      if (!event) break;
      if (auto* action = std::get_if<ble::Action>(&*event)) {
        co_await run.on_action(*action);
      } else if (auto* sample = std::get_if<ble::TelemetrySample>(&*event)) {
        co_await run.on_telemetry(*sample);
      } else if (auto* status = std::get_if<ble::DeviceStatus>(&*event)) {
        co_await run.on_status(*status);
      } else if (std::holds_alternative<Tick>(*event)) {
        // Only a wake-up: the due tick, if still due, runs at the top of the next pass.
        ticks->wake_queued.store(false);
      } else if (std::holds_alternative<ActionsEnded>(*event)) {
        LOG_INFO(kTarget, "Action channel closed, bridge stopping");
        running = false;
      } else {
        running = false;
      }
    }
  }
  // Let the helpers go: the ticker and the stop watcher end on the token; a reader ends at its
  // next item, when it finds the loop's queue closed, and the items sent here make sure one comes.
  done.cancel();
  events.reset();
  (void)wake_readers.action_tx.try_send(ble::Action{});
  (void)wake_readers.telemetry_tx.try_send(ble::TelemetrySample{});
  (void)wake_readers.status_tx.try_send(ble::DeviceStatus{});
}

runtime::Task<void> start_bridge(bridge::BridgeSlot slot, std::shared_ptr<state::AppHandle> app,
                                 state::AppStateCell state) {
  std::shared_ptr<Bridge> bridge;
  {
    auto held = co_await slot->lock();
    bridge = held.take().value_or(nullptr);
  }
  if (!bridge) co_return;
  LOG_INFO(kAppTarget, "Bridge orchestrator starting");
  co_await bridge_loop(std::move(bridge), std::move(app), std::move(state));
}

runtime::Task<void> emit_initial_gearbox_state(std::shared_ptr<state::AppHandle> app, state::AppStateCell state) {
  auto held = co_await state->lock();
  // A refused emission is of no consequence: every window reads the state when its page starts.
  (void)app->emit(state::kGearboxUpdateEvent, nlohmann::ordered_json(held->gearbox.snapshot()));
  LOG_INFO(kAppTarget, "Initial gearbox state emitted");
}

}  // namespace tandrel::bridge
