#include "ble/devices/trainer_link.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include "ble/devices/disconnect_watch.hpp"
#include "ble/devices/trainer.hpp"
#include "ble/devices/trainer_telemetry.hpp"
#include "log/log.hpp"
#include "runtime/random_start.hpp"
#include "runtime/spawn.hpp"
#include "runtime/until_cancelled.hpp"

namespace tandrel::ble {

namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

constexpr auto kTarget = "tandrel_app_lib::commands::device";
constexpr auto kTelemetryTimeout = 5s;
constexpr auto kReconnectPoll = 1s;

using TrainerPtr = std::shared_ptr<Trainer>;

enum class PhaseEnd { Cancelled, Disconnected, TimedOut, StreamEnded };

runtime::Task<void> report(const StatusSender& tx, DevicePhase phase) {
  (void)co_await tx.send(DeviceStatus{Device::Trainer, phase});
}

// Waits over the trainer's notifications until the link looks dead or the token fires.
runtime::Task<PhaseEnd> telemetry_phase(TrainerLinkArgs& args, NotificationStream& stream, DisconnectSignal& signal) {
  auto& clock = *args.clock;
  for (;;) {
    const auto deadline = clock.now() + kTelemetryTimeout;
    std::optional<ValueNotification> item;
    std::optional<PhaseEnd> end;
    const auto ready = runtime::first_ready(
        [&] { return args.token.is_cancelled(); }, [&] { return signal.try_take(); },
        [&] { return (item = stream.try_recv()).has_value(); }, [&] { return clock.now() >= deadline; });
    if (ready == 0U) end = PhaseEnd::Cancelled;
    if (ready == 1U) end = PhaseEnd::Disconnected;
    if (ready == 3U) end = PhaseEnd::TimedOut;
    if (!ready) {
      auto raced = co_await (args.token.cancelled() || signal.wait() || stream.recv() || clock.sleep_until(deadline));
      switch (raced.index()) {
        case 0: end = PhaseEnd::Cancelled; break;
        case 1: end = PhaseEnd::Disconnected; break;
        case 2:
          item = std::move(std::get<2>(raced));
          if (!item) end = PhaseEnd::StreamEnded;
          break;
        default: end = PhaseEnd::TimedOut; break;
      }
    }
    if (end) {
      switch (*end) {
        case PhaseEnd::Cancelled: LOG_INFO(kTarget, "Trainer reconnect loop cancelled during telemetry"); break;
        case PhaseEnd::Disconnected:
          LOG_WARN(kTarget, "Trainer disconnect detected via adapter event — reconnecting");
          break;
        case PhaseEnd::TimedOut:
          LOG_WARN(kTarget, "Trainer telemetry timeout ({}s) — connection likely dead", kTelemetryTimeout.count());
          break;
        case PhaseEnd::StreamEnded: LOG_WARN(kTarget, "Trainer notification stream ended"); break;
      }
      co_return *end;
    }
    // A full telemetry channel must not keep a replaced loop alive: the wait ends on the token too.
    if (auto sample = route_notification(*item)) {
      if (!co_await runtime::until_cancelled(args.token, args.telemetry_tx.send(*sample))) {
        LOG_INFO(kTarget, "Trainer reconnect loop cancelled during telemetry");
        co_return PhaseEnd::Cancelled;
      }
    }
  }
}

// Scans are counted across the program (the controller task and the scan commands scan through
// the same adapter): a start that failed is owed no stop, which would end somebody else's scan.
runtime::Task<void> stop_own_scan(Adapter& adapter, bool started) {
  if (started) (void)co_await adapter.stop_scan();
}

// A trainer connected by a loop that has since been cancelled: its link is closed unless it is
// the same device that the slot now holds (then the replacement is using it).
runtime::Task<void> let_go(TrainerLinkArgs& args, std::shared_ptr<Peripheral> peripheral) {
  std::optional<PeripheralId> current;
  {
    auto slot = co_await args.trainer->lock();
    if (const auto held = slot.get()) current = held->peripheral()->id();
  }
  if (current != peripheral->id()) (void)co_await peripheral->disconnect();
}

// One round of the reconnection: scan for the trainer, connect it and put it in the slot. False
// when the token ended the loop. `left_in_slot` is the trainer this loop left there untouched.
runtime::Task<bool> reconnect(TrainerLinkArgs& args, DisconnectSignal& signal, bool& owes_final_word,
                              const TrainerPtr& left_in_slot) {
  if (args.token.is_cancelled()) co_return false;
  co_await report(args.status_tx, DevicePhase::Reconnecting);
  owes_final_word = true;
  LOG_INFO(kTarget, "Scanning for trainer {} to reconnect...", args.address);
  const auto started = co_await args.adapter->start_scan();
  if (!started) LOG_WARN(kTarget, "Reconnect scan start failed: {}", started.error());
  std::shared_ptr<Peripheral> peripheral;
  while (!peripheral) {
    if (!co_await runtime::until_cancelled(args.token, args.clock->sleep(kReconnectPoll))) {
      LOG_INFO(kTarget, "Trainer reconnect loop cancelled during reconnect");
      co_await stop_own_scan(*args.adapter, started.has_value());
      co_return false;
    }
    auto listed = co_await args.adapter->peripherals();
    if (!listed) {
      LOG_WARN(kTarget, "Get peripherals failed: {}", listed.error());
      continue;
    }
    peripheral = find_peripheral(std::move(*listed), args.address);
  }
  LOG_INFO(kTarget, "Trainer found for reconnect");
  co_await stop_own_scan(*args.adapter, started.has_value());

  // A disconnect reported until now concerns the link this loop dropped (its own disconnect of
  // the stale trainer reports one too); kept, it would end the new link's first wait and start
  // the same round again.
  (void)signal.try_take();
  auto connected = co_await runtime::until_cancelled(
      args.token, connect_trainer_ble(peripheral, args.protocol, args.rider_weight_kg, args.clock));
  if (!connected) {
    co_await let_go(args, peripheral);
    co_return false;
  }
  if (!*connected) {
    LOG_WARN(kTarget, "Trainer reconnect failed: {}, will retry...", connected->error());
    co_return true;
  }
  // The connection clears a link it finds still up (the one left in the slot when its stream could
  // not be opened) as stale; that disconnect, too, concerns the old link, not the new one.
  (void)signal.try_take();
  auto trainer = std::make_shared<Trainer>(std::move(**connected));
  {
    auto slot = co_await args.trainer->lock();
    // A trainer that someone else put in meanwhile belongs to the connection replacing this loop.
    const auto held = slot.get();
    const bool replaced = args.token.is_cancelled() || (held && held != left_in_slot);
    if (replaced) {
      slot.unlock();
      co_await let_go(args, peripheral);
      co_return false;
    }
    slot.put(trainer);
    LOG_INFO(kTarget, "Trainer reconnected successfully");
  }
  // Sent after the slot is released: the bridge may hold the application state while it waits
  // for the slot, and it is also the one emptying these channels.
  // Still owing the final word: a disconnect may land between storing the trainer and this
  // report, and its "disconnected" must not be overtaken by this "connected".
  co_await report(args.status_tx, DevicePhase::Connected);
  co_await ask_for_resync(args.action_tx);
  co_return true;
}

}  // namespace

std::shared_ptr<Peripheral> find_peripheral(std::vector<std::shared_ptr<Peripheral>> peripherals,
                                            std::string_view address) {
  for (auto& p : peripherals) {
    if (to_string(p->id()) == address) return std::move(p);
  }
  return nullptr;
}

runtime::Task<void> trainer_disconnect_watcher(std::string address, std::shared_ptr<Adapter> adapter,
                                               runtime::CancellationToken token, SharedDisconnectSignal signal) {
  auto watched = co_await watch_disconnects(*adapter, std::move(address), std::move(token), [&signal] {
    LOG_WARN(kTarget, "Adapter event: trainer disconnected (instant detection)");
    signal->give();
  });
  if (!watched) LOG_WARN(kTarget, "Failed to subscribe to adapter events: {}", watched.error());
}

runtime::Task<void> trainer_link_loop(TrainerLinkArgs args) {
  auto signal = std::make_shared<DisconnectSignal>();
  // Taken apart from the call: a co_await among the arguments of a call with temporaries
  // miscompiles on this compiler.
  const auto executor = co_await asio::this_coro::executor;
  runtime::spawn(executor, trainer_disconnect_watcher(args.address, args.adapter, args.token, signal));
  // Once it has reported a phase of its own the loop owes the bridge a final word when it is
  // cancelled, so its reports never end on a "connected" that a disconnect has overtaken.
  bool owes_final_word = false;
  for (;;) {
    if (args.token.is_cancelled()) {
      LOG_INFO(kTarget, "Trainer reconnect loop cancelled");
      break;
    }
    TrainerPtr watched;
    std::optional<NotificationStream> stream;
    {
      auto slot = co_await args.trainer->lock();
      watched = slot.get();
      if (watched) {
        if (auto opened = co_await watched->peripheral()->notifications()) stream = std::move(*opened);
      }
    }
    TrainerPtr left_in_slot;
    if (stream) {
      if (co_await telemetry_phase(args, *stream, *signal) == PhaseEnd::Cancelled) break;
      auto slot = co_await args.trainer->lock();
      // Only the trainer this loop watched: one put in by a newer connection stays.
      if (slot.get() == watched) {
        LOG_INFO(kTarget, "Disconnecting stale trainer for reconnect...");
        (void)co_await watched->disconnect();
        slot.take();
      }
      slot.unlock();
      stream.reset();
    } else {
      left_in_slot = watched;
    }
    if (!co_await reconnect(args, *signal, owes_final_word, left_in_slot)) break;
  }
  if (owes_final_word) co_await report(args.status_tx, DevicePhase::Disconnected);
}

}  // namespace tandrel::ble
