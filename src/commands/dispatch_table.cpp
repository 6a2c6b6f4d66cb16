#include "commands/dispatch_table.hpp"

#include <utility>

#include "commands/device_scan.hpp"
#include "commands/device_square.hpp"
#include "commands/device_trainer.hpp"

namespace tandrel::commands {

namespace {

using Json = nlohmann::ordered_json;

// Stands in for a command whose group is not built yet: the call is still checked against the
// command's arguments, then refused with a clear text.
runtime::Task<CommandResult> refuse(std::string text) { co_return std::unexpected(std::move(text)); }

CommandBody not_built(std::string_view name) {
  return [name](const CommandEnv&, CommandArgs) { return refuse(not_built_error(name)); };
}

std::string text_arg(CommandArgs& args, std::size_t index) { return std::move(std::get<std::string>(args[index])); }

// The commands built so far, by name.
CommandBody built_body(std::string_view name) {
  using Env = const CommandEnv&;
  if (name == "warm_scan") {
    return [](Env env, CommandArgs) { return warm_scan(env.shared.ble_adapter, env.clock); };
  }
  if (name == "scan_devices") {
    return [](Env env, CommandArgs) { return scan_devices(env.shared.ble_adapter, env.clock); };
  }
  if (name == "connect_device") {
    return [](Env env, CommandArgs args) {
      return connect_device(text_arg(args, 0), text_arg(args, 1), *env.app,
                            TrainerConnectionStates{.state = env.shared.state,
                                                    .adapter = env.shared.ble_adapter,
                                                    .channels = env.shared.channels,
                                                    .trainer = env.shared.trainer,
                                                    .trainer_cancel = env.shared.trainer_cancel},
                            env.clock);
    };
  }
  if (name == "disconnect_device") {
    return [](Env env, CommandArgs) {
      return disconnect_device(*env.app, env.shared.state, env.shared.trainer, env.shared.trainer_cancel);
    };
  }
  if (name == "get_connection_status") {
    return [](Env env, CommandArgs) { return get_connection_status(env.shared.state); };
  }
  if (name == "connect_square") {
    return [](Env env, CommandArgs) {
      return connect_square(*env.app, env.shared.state, env.shared.ble_adapter, env.shared.channels,
                            env.shared.square_cancel, env.clock);
    };
  }
  if (name == "disconnect_square") {
    return [](Env env, CommandArgs) { return disconnect_square(*env.app, env.shared.state, env.shared.square_cancel); };
  }
  return {};
}

constexpr ArgType kText = ArgType::Text;
constexpr ArgType kOptionalText = ArgType::OptionalText;
constexpr ArgType kI32 = ArgType::I32;
constexpr ArgType kU16 = ArgType::U16;
constexpr ArgType kConfig = ArgType::Config;

}  // namespace

std::vector<CommandSpec> build_command_table() {
  struct Row {
    std::string_view name;
    std::vector<ArgSpec> args;
  };
  // In the order of the command groups: settings, log bridge, device, gearbox, server.
  const std::vector<Row> rows{
      {"get_config", {}},
      {"save_config", {{"config", kConfig}}},
      {"reset_to_defaults", {}},
      {"get_profiles", {}},
      {"set_active_profile", {{"profileName", kText}}},
      {"create_profile", {{"name", kText}}},
      {"delete_profile", {{"name", kText}}},
      {"open_log_folder", {}},
      {"copy_recent_logs", {}},
      {"log_from_frontend", {{"level", kText}, {"message", kText}, {"location", kOptionalText}}},
      {"warm_scan", {}},
      {"scan_devices", {}},
      {"connect_device", {{"address", kText}, {"protocol", kText}}},
      {"disconnect_device", {}},
      {"get_connection_status", {}},
      {"connect_square", {}},
      {"disconnect_square", {}},
      {"fine_adjust", {{"direction", kI32}}},
      {"gear_up", {}},
      {"gear_down", {}},
      {"start_ramp", {{"direction", kI32}}},
      {"stop_ramp", {}},
      {"get_gearbox_state", {}},
      {"start_dircon", {{"port", kU16}, {"cyclingApp", kText}}},
      {"stop_dircon", {}},
      {"get_local_ip", {}},
      {"start_mywhoosh", {{"port", kU16}}},
      {"stop_mywhoosh", {}},
  };
  std::vector<CommandSpec> table;
  table.reserve(rows.size());
  for (const auto& row : rows) {
    CommandBody body = built_body(row.name);
    table.push_back(CommandSpec{row.name, row.args, body ? std::move(body) : not_built(row.name)});
  }
  return table;
}

}  // namespace tandrel::commands
