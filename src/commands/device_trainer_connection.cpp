#include "commands/device_trainer_connection.hpp"

#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <asio/this_coro.hpp>

#include "ble/devices/adapter.hpp"
#include "ble/devices/device_channels.hpp"
#include "ble/devices/trainer.hpp"
#include "ble/devices/trainer_link.hpp"
#include "commands/config_writes.hpp"
#include "commands/device_status.hpp"
#include "config/config_file.hpp"
#include "log/log.hpp"
#include "runtime/road.hpp"
#include "runtime/spawn.hpp"

namespace tandrel::commands {

namespace {

using namespace std::chrono_literals;

constexpr auto kTarget = "tandrel_app_lib::commands::device";
constexpr int kScanAttempts = 8;
constexpr auto kScanPoll = 1s;
constexpr auto kUnnamedTrainer = "Trainer";

using Found = std::expected<std::shared_ptr<ble::Peripheral>, std::string>;

// The adapter's list, polled once a second while it scans, until it holds `address`.
runtime::Task<Found> poll_for_trainer(ble::Adapter& adapter, const std::string& address, runtime::Clock& clock) {
  for (int attempt = 1; attempt <= kScanAttempts; ++attempt) {
    co_await clock.sleep(kScanPoll);
    auto listed = co_await adapter.peripherals();
    if (!listed) co_return std::unexpected(fmt::format("Get peripherals: {}", listed.error()));
    if (auto found = ble::find_peripheral(std::move(*listed), address)) {
      LOG_INFO(kTarget, "Trainer found on scan attempt {}", attempt);
      co_return found;
    }
  }
  co_return std::unexpected(fmt::format("Trainer not found after scan: {}", address));
}

// The peripheral with `address`: from the cache, else by scanning.
runtime::Task<Found> find_trainer(ble::Adapter& adapter, const std::string& address, runtime::Clock& clock) {
  auto listed = co_await adapter.peripherals();
  if (!listed) co_return std::unexpected(fmt::format("Get peripherals: {}", listed.error()));
  LOG_INFO(kTarget, "Adapter cache has {} peripherals", listed->size());
  if (auto found = ble::find_peripheral(std::move(*listed), address)) {
    LOG_INFO(kTarget, "Trainer found in adapter cache");
    co_return found;
  }
  LOG_INFO(kTarget, "Trainer not in cache, starting active scan...");
  if (auto r = co_await adapter.start_scan(); !r)
    co_return std::unexpected(fmt::format("Scan start failed: {}", r.error()));
  auto found = co_await poll_for_trainer(adapter, address, clock);
  // However the polls ended, a failed listing included: scans are counted, and one left running
  // keeps the adapter discovering until the program exits.
  (void)co_await adapter.stop_scan();
  co_return found;
}

runtime::Task<void> set_trainer_status(state::AppHandle& app, const state::AppStateCell& state,
                                       ble::DevicePhase status) {
  auto s = co_await state->lock();
  s->connection.trainer_status = status;
  emit_connection_update(app, s->connection);
}

// Cancels the loop that the slot's token belongs to and stores a new token; the new loop's place
// in line comes from the same locked moment, so overlapping connections queue up in order.
runtime::Task<std::pair<runtime::CancellationToken, ble::Succession>> replace_loop_token(
    const state::SharedTrainerCancel& cancel) {
  auto slot = co_await cancel.slot->lock();
  if (auto previous = slot.take()) {
    previous->cancel();
    LOG_INFO(kTarget, "Cancelled previous trainer reconnect loop");
  }
  runtime::CancellationToken token;
  slot.put(token);
  auto succession = ble::next_in_line(cancel.slot);
  co_return std::pair{token, std::move(succession)};
}

runtime::Task<bool> still_current(const state::SharedTrainerCancel& cancel, const runtime::CancellationToken& token) {
  auto slot = co_await cancel.slot->lock();
  co_return *slot == token;
}

// True when the slot holds a live trainer on `peripheral` of the kind `protocol` asks for.
runtime::Task<bool> already_connected(const ble::TrainerSlot& trainer, ble::Peripheral& peripheral,
                                      const std::string& protocol) {
  auto slot = co_await trainer->lock();
  const auto current = slot.get();
  if (!current) co_return false;
  const auto wanted = protocol == "zwift" ? ble::TrainerKind::Zwift : ble::TrainerKind::Ftms;
  if (current->peripheral()->id() != peripheral.id() || current->kind() != wanted) co_return false;
  auto connected = co_await current->peripheral()->is_connected();
  co_return connected && *connected;
}

runtime::Task<void> record_connected(state::AppHandle& app, const state::AppStateCell& state,
                                     const std::string& address, const std::string& name, const std::string& protocol) {
  // The stored trainer is a change of config.json like any other: it waits for one in progress.
  auto writing = co_await config_writes().lock();
  auto s = co_await state->lock();
  s->connection.trainer_connected = true;
  s->connection.trainer_name = name;
  s->connection.trainer_status = ble::DevicePhase::Connected;
  emit_connection_update(app, s->connection);
  s->config.trainer_address = address;
  s->config.trainer_name = name;
  s->config.trainer_protocol = protocol;
  if (auto saved = config::save_config_to(s->config, config::config_path()); !saved) {
    LOG_WARN(kTarget, "Failed to save config after trainer connect: {}", saved.error());
  }
}

// The trainer as the adapter knows it, before any connection.
struct LocatedTrainer {
  std::shared_ptr<ble::Adapter> adapter;
  std::shared_ptr<ble::Peripheral> peripheral;
  std::string name;  // the advertised local name, else kUnnamedTrainer
};

// A trainer connected and set up for its protocol, not yet shared with anyone.
struct OpenedTrainer {
  std::shared_ptr<ble::Trainer> trainer;
  float rider_weight_kg = 0.0F;
};

// The adapter, and the peripheral with `address` on it.
runtime::Task<std::expected<LocatedTrainer, std::string>> locate_trainer(const std::string& address,
                                                                         const TrainerConnectionStates& states,
                                                                         runtime::Clock& clock) {
  auto adapter = co_await ble::init_adapter(states.adapter);
  if (!adapter) co_return std::unexpected(fmt::format("Adapter error: {}", adapter.error()));
  auto peripheral = co_await find_trainer(*adapter.value(), address, clock);
  if (!peripheral) co_return std::unexpected(std::move(peripheral.error()));

  LocatedTrainer located{std::move(*adapter), std::move(*peripheral), kUnnamedTrainer};
  if (auto properties = co_await located.peripheral->properties();
      properties && *properties && (*properties)->local_name) {
    located.name = *(*properties)->local_name;
  }
  co_return located;
}

// The Bluetooth connection and the protocol's set-up; a failure shows the trainer disconnected.
runtime::Task<std::expected<OpenedTrainer, std::string>> open_trainer(const LocatedTrainer& located,
                                                                      const std::string& protocol,
                                                                      state::AppHandle& app,
                                                                      const TrainerConnectionStates& states,
                                                                      std::shared_ptr<runtime::Clock> clock) {
  OpenedTrainer opened;
  {
    auto s = co_await states.state->lock();
    opened.rider_weight_kg = s->config.rider_weight_kg;
  }

  LOG_INFO(kTarget, "Starting trainer BLE connect (protocol={})...", protocol);
  auto connected = co_await ble::connect_trainer_ble(located.peripheral, protocol, opened.rider_weight_kg, clock);
  if (!connected) {
    const auto text = connected.error().to_string();
    LOG_ERROR(kTarget, "Trainer connect failed: {}", text);
    co_await set_trainer_status(app, states.state, ble::DevicePhase::Disconnected);
    co_return std::unexpected(fmt::format("Trainer connect failed: {}", text));
  }
  opened.trainer = std::make_shared<ble::Trainer>(std::move(*connected));
  co_return opened;
}

// Puts the trainer in the slot under a new loop token, records the connection (saved to the
// configuration), reports it to the bridge and starts its link loop.
runtime::Task<void> install_trainer(const std::string& address, const std::string& protocol,
                                    const LocatedTrainer& located, const OpenedTrainer& opened, state::AppHandle& app,
                                    const TrainerConnectionStates& states, std::shared_ptr<runtime::Clock> clock) {
  const auto& trainer = opened.trainer;
  std::shared_ptr<ble::Trainer> replaced;
  {
    auto slot = co_await states.trainer->lock();
    replaced = slot.get();
    slot.put(trainer);
  }
  auto [token, succession] = co_await replace_loop_token(states.trainer_cancel);
  // A different trainer that this one replaces is let go; the same device is now in use again.
  if (replaced && replaced->peripheral()->id() != trainer->peripheral()->id()) (void)co_await replaced->disconnect();

  // Everything the replaced loop reports reaches the bridge before this connection's reports.
  co_await succession.turn.predecessor_ended();
  // Recorded before it is reported, so the bridge's "connection-update" for the report already
  // names the trainer. A connection that another one (or a disconnect) overtook leaves the record
  // to the newer one.
  if (co_await still_current(states.trainer_cancel, token)) {
    co_await record_connected(app, states.state, address, located.name, protocol);
  }
  // As after a reconnect: the bridge learns of the trainer, then brings it to the state shown,
  // rather than leaving it at whatever target it held until the first press.
  (void)co_await states.channels.status_tx.send(ble::DeviceStatus{ble::Device::Trainer, ble::DevicePhase::Connected});
  co_await ble::ask_for_resync(states.channels.action_tx);

  // Taken apart from the call: a co_await among the arguments of a call with temporaries
  // miscompiles on this compiler.
  const auto executor = co_await asio::this_coro::executor;
  // On the road, beside the bridge loop it feeds.
  runtime::spawn(runtime::road_executor(executor),
                 ble::trainer_link_loop(ble::TrainerLinkArgs{
                     .address = address,
                     .protocol = protocol,
                     .adapter = located.adapter,
                     .trainer = states.trainer,
                     .telemetry_tx = states.channels.telemetry_tx,
                     .status_tx = states.channels.status_tx,
                     .action_tx = states.channels.action_tx,
                     .token = token,
                     .rider_weight_kg = opened.rider_weight_kg,
                     .clock = std::move(clock),
                     .lifetime = succession.lifetime,
                 }),
                 // A loop that faulted reports nothing more: say so rather than show a live device.
                 [status_tx = states.channels.status_tx] {
                   (void)status_tx.try_send({ble::Device::Trainer, ble::DevicePhase::Error});
                 });
}

}  // namespace

runtime::Task<std::expected<void, std::string>> connect_trainer(std::string address, std::string protocol,
                                                                state::AppHandle& app, TrainerConnectionStates states,
                                                                std::shared_ptr<runtime::Clock> clock) {
  LOG_INFO(kTarget, "Connecting to trainer: {} ({})", address, protocol);
  co_await set_trainer_status(app, states.state, ble::DevicePhase::Connecting);

  auto located = co_await locate_trainer(address, states, *clock);
  if (!located) co_return std::unexpected(std::move(located.error()));
  // The trainer asked for is the one connected and streaming under the running loop: connecting
  // again would drop its live link as a stale connection. Leave it alone.
  if (co_await already_connected(states.trainer, *located->peripheral, protocol)) {
    LOG_INFO(kTarget, "Trainer already connected, keeping its link");
    co_await record_connected(app, states.state, address, located->name, protocol);
    co_return std::expected<void, std::string>{};
  }
  auto opened = co_await open_trainer(*located, protocol, app, states, clock);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  co_await install_trainer(address, protocol, *located, *opened, app, states, std::move(clock));
  co_return std::expected<void, std::string>{};
}

}  // namespace tandrel::commands
