/*
 * Reads, saves and resets the configuration held in AppState. Changes go through change_config,
 * which takes a builder for the new config and a callback run on the committed state. The callback
 * rebuilds the gearbox from the new config and emits its state. After a successful commit, the
 * bridge is asked to resync so the trainer follows. take_config_load_problem hands out a stored
 * load problem once, then clears it.
 */
#include "commands/settings_config.hpp"

#include <utility>

#include "ble/devices/device_channels.hpp"
#include "commands/config_change.hpp"
#include "commands/gearbox.hpp"
#include "log/log.hpp"

namespace tandrel::commands {

namespace {

constexpr auto kTarget = "tandrel_app_lib::commands::settings";

void rebuild_gearbox(state::AppHandle& app, state::AppState& committed) {
  committed.gearbox.update_config(committed.config);
  emit_gearbox_state(app, committed.gearbox.snapshot());
}

}  // namespace

runtime::Task<CommandResult> get_config(state::AppStateCell state) {
  config::AppConfig copy;
  {
    auto held = co_await state->lock();
    // Copied under the lock and serialized after the lock is released.
    copy = held->config;
  }
  co_return copy.to_json_value();
}

runtime::Task<CommandResult> save_config(config::AppConfig config, state::AppHandle& app, state::AppStateCell state,
                                         bridge::BridgeChannels channels) {
  // Sanitized before change_config, so the value that is committed is the sanitized one.
  config.sanitize();
  auto changing = change_config(
      state, [&config](const config::AppConfig&) { return std::move(config); },
      [&app](state::AppState& held) {
        rebuild_gearbox(app, held);
        LOG_INFO(kTarget, "Config saved and gearbox rebuilt");
      });
  auto committed = co_await std::move(changing);
  if (!committed) co_return std::unexpected(std::move(committed.error()));
  // Reached only after a successful commit; a failed change returns its error without asking the
  // bridge.
  co_await ble::ask_for_resync(channels.action_tx);
  co_return nullptr;
}

runtime::Task<CommandResult> reset_to_defaults(state::AppHandle& app, state::AppStateCell state,
                                               bridge::BridgeChannels channels) {
  auto changing = change_config(
      state,
      [](const config::AppConfig& current) -> std::expected<config::AppConfig, std::string> {
        // Every setting returns to its default except the trainer address, name and protocol, the
        // cycling app and the app mode, which carry over from the current config.
        auto fresh = config::AppConfig{};
        fresh.trainer_address = current.trainer_address;
        fresh.trainer_name = current.trainer_name;
        fresh.trainer_protocol = current.trainer_protocol;
        fresh.cycling_app = current.cycling_app;
        fresh.app_mode = current.app_mode;
        return fresh;
      },
      [&app](state::AppState& held) { rebuild_gearbox(app, held); });
  auto committed = co_await std::move(changing);
  if (!committed) co_return std::unexpected(std::move(committed.error()));
  // Sound behaviour: the trainer follows the reset gearbox as it follows a saved configuration.
  co_await ble::ask_for_resync(channels.action_tx);
  // Answers with the committed configuration, so the interface can show the defaults without a
  // separate get_config.
  co_return committed->to_json_value();
}

runtime::Task<CommandResult> take_config_load_problem(state::AppStateCell state) {
  std::optional<config::ConfigLoadProblem> problem;
  {
    auto held = co_await state->lock();
    // exchange clears the stored problem, so only the first caller receives it and later calls
    // answer null.
    problem = std::exchange(held->config_load_problem, std::nullopt);
  }
  if (!problem) co_return nullptr;
  co_return nlohmann::ordered_json{{"path", problem->path.string()}, {"reason", std::move(problem->reason)}};
}

}  // namespace tandrel::commands
