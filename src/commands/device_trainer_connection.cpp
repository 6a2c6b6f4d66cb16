#include "commands/device_trainer_connection.hpp"

#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <asio/this_coro.hpp>

#include "ble/devices/adapter.hpp"
#include "ble/devices/trainer.hpp"
#include "ble/devices/trainer_link.hpp"
#include "commands/config_writes.hpp"
#include "commands/device_status.hpp"
#include "config/config_file.hpp"
#include "log/log.hpp"
#include "runtime/spawn.hpp"

namespace tandrel::commands {

namespace {

using namespace std::chrono_literals;

constexpr auto kTarget = "tandrel_app_lib::commands::device";
constexpr int kScanAttempts = 8;
constexpr auto kScanPoll = 1s;
constexpr auto kUnnamedTrainer = "Trainer";

using Found = std::expected<std::shared_ptr<ble::Peripheral>, std::string>;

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
  std::shared_ptr<ble::Peripheral> found;
  for (int attempt = 1; attempt <= kScanAttempts && !found; ++attempt) {
    co_await clock.sleep(kScanPoll);
    listed = co_await adapter.peripherals();
    if (!listed) co_return std::unexpected(fmt::format("Get peripherals: {}", listed.error()));
    found = ble::find_peripheral(std::move(*listed), address);
    if (found) LOG_INFO(kTarget, "Trainer found on scan attempt {}", attempt);
  }
  (void)co_await adapter.stop_scan();
  if (!found) co_return std::unexpected(fmt::format("Trainer not found after scan: {}", address));
  co_return found;
}

runtime::Task<void> set_trainer_status(state::AppHandle& app, const state::AppStateCell& state, const char* status) {
  auto s = co_await state->lock();
  s->connection.trainer_status = status;
  emit_connection_update(app, s->connection);
}

// Cancels the loop that the slot's token belongs to and stores a new token; the new loop's place
// in line comes from the same locked moment, so overlapping connections queue up in order.
runtime::Task<std::pair<runtime::CancellationToken, ble::Succession>> replace_loop_token(
    const state::SharedTrainerCancel& cancel) {
  auto slot = co_await cancel.slot->lock();
  if (*slot) {
    (*slot)->cancel();
    LOG_INFO(kTarget, "Cancelled previous trainer reconnect loop");
  }
  runtime::CancellationToken token;
  *slot = token;
  auto succession = ble::next_in_line(cancel.slot);
  co_return std::pair{token, std::move(succession)};
}

runtime::Task<bool> still_current(const state::SharedTrainerCancel& cancel, const runtime::CancellationToken& token) {
  auto slot = co_await cancel.slot->lock();
  co_return *slot&&** slot == token;
}

}  // namespace

runtime::Task<std::expected<void, std::string>> connect_trainer(std::string address, std::string protocol,
                                                                state::AppHandle& app, TrainerConnectionStates states,
                                                                std::shared_ptr<runtime::Clock> clock) {
  LOG_INFO(kTarget, "Connecting to trainer: {} ({})", address, protocol);
  co_await set_trainer_status(app, states.state, "connecting");

  auto adapter = co_await ble::init_adapter(*states.adapter);
  if (!adapter) co_return std::unexpected(fmt::format("Adapter error: {}", adapter.error()));
  auto peripheral = co_await find_trainer(**adapter, address, *clock);
  if (!peripheral) co_return std::unexpected(std::move(peripheral.error()));

  std::string name = kUnnamedTrainer;
  if (auto properties = co_await (*peripheral)->properties(); properties && *properties && (*properties)->local_name) {
    name = *(*properties)->local_name;
  }
  float rider_weight = 0.0F;
  {
    auto s = co_await states.state->lock();
    rider_weight = s->config.rider_weight_kg;
  }

  LOG_INFO(kTarget, "Starting trainer BLE connect (protocol={})...", protocol);
  auto connected = co_await ble::connect_trainer_ble(*peripheral, protocol, rider_weight, clock);
  if (!connected) {
    const auto text = connected.error().to_string();
    LOG_ERROR(kTarget, "Trainer connect failed: {}", text);
    co_await set_trainer_status(app, states.state, "disconnected");
    co_return std::unexpected(fmt::format("Trainer connect failed: {}", text));
  }
  auto trainer = std::make_shared<ble::Trainer>(std::move(*connected));

  std::shared_ptr<ble::Trainer> replaced;
  {
    auto slot = co_await states.trainer->lock();
    if (*slot) replaced = **slot;
    *slot = trainer;
  }
  auto [token, succession] = co_await replace_loop_token(states.trainer_cancel);
  // A different trainer that this one replaces is let go; the same device is now in use again.
  if (replaced && replaced->peripheral()->id() != trainer->peripheral()->id()) (void)co_await replaced->disconnect();

  // Everything the replaced loop reports reaches the bridge before this connection's reports.
  co_await succession.turn.predecessor_ended();
  (void)co_await states.channels.status_tx.send(ble::StatusMessage{"trainer", "connected"});

  // Taken apart from the call: a co_await among the arguments of a call with temporaries
  // miscompiles on this compiler.
  const auto executor = co_await asio::this_coro::executor;
  runtime::spawn(executor,
                 ble::trainer_link_loop(ble::TrainerLinkArgs{
                     .address = address,
                     .protocol = protocol,
                     .adapter = *adapter,
                     .trainer = states.trainer,
                     .telemetry_tx = states.channels.telemetry_tx,
                     .status_tx = states.channels.status_tx,
                     .action_tx = states.channels.action_tx,
                     .token = token,
                     .rider_weight_kg = rider_weight,
                     .clock = clock,
                     .lifetime = succession.lifetime,
                 }),
                 // A loop that faulted reports nothing more: say so rather than show a live device.
                 [status_tx = states.channels.status_tx] {
                   (void)status_tx.try_send({"trainer", "error"});
                 });

  // A connection that another one (or a disconnect) overtook leaves the record to the newer one.
  if (!co_await still_current(states.trainer_cancel, token)) co_return std::expected<void, std::string>{};
  // The stored trainer is a change of config.json like any other: it waits for one in progress.
  auto writing = co_await config_writes().lock();
  auto s = co_await states.state->lock();
  s->connection.trainer_connected = true;
  s->connection.trainer_name = name;
  s->connection.trainer_status = "connected";
  emit_connection_update(app, s->connection);
  s->config.trainer_address = address;
  s->config.trainer_name = name;
  s->config.trainer_protocol = protocol;
  if (auto saved = config::save_config_to(s->config, config::config_path()); !saved) {
    LOG_WARN(kTarget, "Failed to save config after trainer connect: {}", saved.error());
  }
  co_return std::expected<void, std::string>{};
}

}  // namespace tandrel::commands
