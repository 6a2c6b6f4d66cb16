#include "ble/devices/elite_square.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "ble/devices/adapter.hpp"
#include "ble/devices/disconnect_watch.hpp"
#include "ble/gatt_uuids.hpp"
#include "log/log.hpp"
#include "runtime/random_start.hpp"
#include "runtime/spawn.hpp"
#include "runtime/until_cancelled.hpp"

namespace tandrel::ble {

namespace {

using namespace std::chrono_literals;

constexpr auto kTarget = "tandrel_app_lib::ble::elite_square";
constexpr std::string_view kNameMarker = "SQUARE";
constexpr int kScanPolls = 5;
constexpr auto kScanPollInterval = 1s;
constexpr auto kStaleSettle = 500ms;
constexpr auto kReconnectPause = 5s;
constexpr std::uint32_t kSubscribeAttempts = 3;

using Outcome = std::expected<void, BleError>;

runtime::Task<void> report(const StatusSender& tx, DevicePhase phase) {
  (void)co_await tx.send(DeviceStatus{Device::Square, phase});
}

runtime::Task<void> send_action(const ActionSender& tx, Action action) { (void)co_await tx.send(std::move(action)); }

// Every input let go.
runtime::Task<void> send_release(const ActionSender& tx) {
  Action release{.kind = ActionKind::Release};
  (void)co_await tx.send(std::move(release));
}

// What a cycle has set up that must be undone when the token ends it early.
struct CycleSetup {
  std::shared_ptr<Peripheral> peripheral;
  bool scanning = false;
  bool connecting = false;
};

struct Listening {
  std::shared_ptr<Peripheral> peripheral;
};

// Gives the signal once the cycle ends, so whoever waits on it also wakes for the token.
runtime::Task<void> signal_when_cancelled(runtime::CancellationToken cycle_token, SharedDisconnectSignal signal) {
  co_await cycle_token.cancelled();
  signal->give();
}

// The adapter's list, polled once a second while it scans, until it holds the controller; none
// after the last poll.
runtime::Task<std::expected<std::shared_ptr<Peripheral>, BleError>> poll_for_square(Adapter& adapter,
                                                                                    runtime::Clock& clock) {
  for (int poll = 1; poll <= kScanPolls; ++poll) {
    co_await clock.sleep(kScanPollInterval);
    auto found = co_await find_square_in_cache(adapter);
    if (!found || *found) co_return found;
    LOG_DEBUG(kTarget, "Square scan poll {}/5 — not found yet", poll);
  }
  co_return std::shared_ptr<Peripheral>{};
}

// Steps from looking for the controller up to a standing subscription.
runtime::Task<std::expected<Listening, BleError>> connect_square(SquareTaskArgs& args, CycleSetup& setup) {
  auto& adapter = *args.adapter;
  auto& clock = *args.clock;
  LOG_INFO(kTarget, "Looking for Elite Square in cached peripherals...");
  auto found = co_await find_square_in_cache(adapter);
  if (!found) co_return std::unexpected(found.error());
  auto peripheral = *found;
  if (!peripheral) {
    LOG_INFO(kTarget, "Square not in cache, starting active scan...");
    if (auto started = co_await adapter.start_scan(); !started)
      co_return std::unexpected(BleError::btle(started.error()));
    setup.scanning = true;
    found = co_await poll_for_square(adapter, clock);
    // However the polls ended, a failed listing included: scans are counted, and one left running
    // keeps the adapter discovering until the program exits.
    (void)co_await adapter.stop_scan();
    setup.scanning = false;
    if (!found) co_return std::unexpected(found.error());
    peripheral = *found;
    if (!peripheral) co_return std::unexpected(BleError::device_not_found("Elite Square not found"));
  }
  setup.peripheral = peripheral;

  if (const auto connected = co_await peripheral->is_connected(); connected && *connected) {
    LOG_INFO(kTarget, "Square has stale connection, disconnecting first...");
    (void)co_await peripheral->disconnect();
    co_await clock.sleep(kStaleSettle);
  }

  LOG_INFO(kTarget, "Connecting to Elite Square...");
  setup.connecting = true;
  if (auto r = co_await peripheral->connect(); !r) {
    co_return std::unexpected(BleError::connection_failed(fmt::format("Square connect failed: {}", r.error())));
  }
  if (auto r = co_await peripheral->discover_services(); !r) co_return std::unexpected(BleError::btle(r.error()));
  const auto characteristic = find_characteristic(peripheral->characteristics(), kSquareButtonCharUuid);
  if (!characteristic) {
    co_return std::unexpected(
        BleError::characteristic_not_found(fmt::format("Square char {} not found", kSquareButtonCharUuid.to_string())));
  }
  if (auto r = co_await subscribe_with_retry(*peripheral, *characteristic, kSubscribeAttempts, clock); !r) {
    co_return std::unexpected(r.error());
  }
  LOG_INFO(kTarget, "Elite Square connected — listening for button presses");
  co_await report(args.status_tx, DevicePhase::Connected);
  co_return Listening{std::move(peripheral)};
}

// Decodes one notification and sends what it means.
runtime::Task<void> handle_notification(const ValueNotification& n, ButtonDecoder& decoder, const ActionSender& tx) {
  if (log::enabled(log::Level::Trace, kTarget)) {
    LOG_TRACE(kTarget, "Square raw: [{:02x}] (len={})", fmt::join(n.value, ", "), n.value.size());
  }
  auto event = decoder.decode(n.value);
  switch (event.kind) {
    case ButtonEvent::Kind::Release: co_await send_release(tx); break;
    case ButtonEvent::Kind::Action:
      LOG_INFO(kTarget, "Square button {} → {}", event.code, *event.action);
      co_await send_action(tx, *event.action);
      break;
    case ButtonEvent::Kind::Unmapped: LOG_WARN(kTarget, "Square button {} has no mapping", event.code); break;
    case ButtonEvent::Kind::Silenced:
    case ButtonEvent::Kind::Repeat: break;
  }
}

// What wakes the listener out of its wait on the stream. Touched only on the listener's executor.
struct StreamWaker {
  bool signalled = false;  // the cycle's signal came: the adapter's disconnect event or the token's end
  bool waiting = false;    // the listener waits on the stream under `cancel`
  asio::cancellation_signal cancel;
};

// Waits for the cycle's signal (given at the latest when the cycle ends), then wakes the listener
// by cancelling its wait on the stream; a cancelled receive takes nothing. The listener thus
// waits on the stream alone, and a notification costs no race and no cancelled branch.
runtime::Task<void> wake_on_signal(SharedDisconnectSignal signal, std::shared_ptr<StreamWaker> waker) {
  co_await signal->wait();
  waker->signalled = true;
  if (waker->waiting) waker->cancel.emit(asio::cancellation_type::terminal);
}

// Listens until the token, the watcher's signal or the end of the stream.
runtime::Task<Outcome> listen(SquareTaskArgs& args, Peripheral& peripheral, NotificationStream& stream,
                              const SharedDisconnectSignal& signal, ButtonDecoder& decoder) {
  enum class Next { Cancelled, Disconnected, Ended, Notified };
  decoder.reset();
  const auto executor = co_await asio::this_coro::executor;
  auto waker = std::make_shared<StreamWaker>();
  runtime::spawn_on_strand(executor, wake_on_signal(signal, waker));
  for (;;) {
    Next next = Next::Notified;
    std::optional<ValueNotification> item;
    // Look at what is ready already, starting at a random source.
    const auto ready = runtime::first_ready([&] { return args.token.is_cancelled(); }, [&] { return waker->signalled; },
                                            [&] { return (item = stream.try_recv()).has_value(); });
    if (ready) {
      next = *ready == 2 ? Next::Notified : args.token.is_cancelled() ? Next::Cancelled : Next::Disconnected;
    } else {
      bool woken = false;
      waker->waiting = true;
      try {
        item = co_await asio::co_spawn(executor, stream.recv(),
                                       asio::bind_cancellation_slot(waker->cancel.slot(), asio::use_awaitable));
      } catch (const asio::system_error& error) {
        if (error.code() != asio::error::operation_aborted) throw;
        woken = true;
      }
      waker->waiting = false;
      if (woken) {
        next = args.token.is_cancelled() ? Next::Cancelled : Next::Disconnected;
      } else {
        next = item ? Next::Notified : Next::Ended;
      }
    }
    switch (next) {
      case Next::Cancelled:
        LOG_INFO(kTarget, "Square notification loop cancelled");
        (void)co_await peripheral.disconnect();
        co_return Outcome{};
      case Next::Disconnected:
        LOG_WARN(kTarget, "Square disconnect detected via adapter event — triggering reconnect");
        co_return std::unexpected(BleError::connection_failed("Disconnected (adapter event)"));
      case Next::Ended:
        LOG_WARN(kTarget, "Square notification stream ended");
        co_return std::unexpected(BleError::connection_failed("Notification stream ended"));
      case Next::Notified: co_await handle_notification(*item, decoder, args.action_tx); break;
    }
  }
}

// One pass from looking for the controller to the end of listening. Ends normally only when the
// token fired.
runtime::Task<Outcome> run_cycle(SquareTaskArgs& args, ButtonDecoder& decoder) {
  CycleSetup setup;
  auto prepared = co_await runtime::until_cancelled(args.token, connect_square(args, setup));
  if (!prepared) {
    // Cancelled before listening: leave nothing behind.
    if (setup.scanning) (void)co_await args.adapter->stop_scan();
    if (setup.connecting) (void)co_await setup.peripheral->disconnect();
    co_return Outcome{};
  }
  if (!*prepared) {
    // A cycle that failed after the link came up (discovery, the characteristic, the subscription)
    // takes the link down again: nothing stays connected through the pause, when a disconnect
    // command would otherwise leave the controller connected behind a "disconnected" status.
    if (setup.connecting) (void)co_await setup.peripheral->disconnect();
    co_return std::unexpected(prepared->error());
  }
  auto peripheral = std::move((*prepared)->peripheral);

  // The watcher belongs to this cycle alone and ends with it.
  const auto cycle_token = args.token.child_token();
  auto signal = std::make_shared<DisconnectSignal>();
  // Taken apart from the call: a co_await among the arguments of a call with temporaries
  // miscompiles on this compiler.
  const auto executor = co_await asio::this_coro::executor;
  runtime::spawn(executor, square_disconnect_watcher(to_string(peripheral->id()), args.adapter, cycle_token, signal));
  runtime::spawn(executor, signal_when_cancelled(cycle_token, signal));

  Outcome outcome;
  if (auto stream = co_await peripheral->notifications(); !stream) {
    outcome = std::unexpected(BleError::btle(stream.error()));
  } else {
    outcome = co_await listen(args, *peripheral, *stream, signal, decoder);
  }
  cycle_token.cancel();
  // A link that ended in a failure is dropped too (the stream may end with the link still up).
  if (!outcome) (void)co_await peripheral->disconnect();
  // No button may stay held while the controller is gone.
  if (decoder.button_down()) {
    decoder.reset();
    co_await send_release(args.action_tx);
  }
  co_return outcome;
}

}  // namespace

runtime::Task<std::expected<std::shared_ptr<Peripheral>, BleError>> find_square_in_cache(Adapter& adapter) {
  auto peripherals = co_await adapter.peripherals();
  if (!peripherals) co_return std::unexpected(BleError::btle(peripherals.error()));
  for (auto& peripheral : *peripherals) {
    const auto properties = co_await peripheral->properties();
    if (!properties || !*properties || !(*properties)->local_name) continue;
    const auto& name = *(*properties)->local_name;
    if (name.find(kNameMarker) == std::string::npos) continue;
    LOG_INFO(kTarget, "Found Elite Square: {} ({})", name, to_string(peripheral->id()));
    co_return std::move(peripheral);
  }
  co_return std::shared_ptr<Peripheral>{};
}

runtime::Task<void> square_disconnect_watcher(std::string square_id, std::shared_ptr<Adapter> adapter,
                                              runtime::CancellationToken cycle_token, SharedDisconnectSignal signal) {
  auto watched = co_await watch_disconnects(*adapter, std::move(square_id), std::move(cycle_token), [&signal] {
    LOG_WARN(kTarget, "Adapter event: Square disconnected (instant detection)");
    signal->give();
  });
  if (!watched) LOG_WARN(kTarget, "Failed to subscribe to adapter events for Square: {}", watched.error());
}

runtime::Task<void> square_task(SquareTaskArgs args) {
  // Reporting waits for the task this one replaces, so its last words come first.
  co_await args.turn.predecessor_ended();
  ButtonDecoder decoder(args.mapping);
  for (;;) {
    co_await report(args.status_tx, DevicePhase::Connecting);
    auto outcome = co_await run_cycle(args, decoder);
    if (outcome) break;
    LOG_WARN(kTarget, "Square disconnected: {}, reconnecting in 5s...", outcome.error());
    co_await report(args.status_tx, DevicePhase::Reconnecting);
    if (!co_await runtime::until_cancelled(args.token, args.clock->sleep(kReconnectPause))) break;
  }
  co_await report(args.status_tx, DevicePhase::Disconnected);
}

}  // namespace tandrel::ble
