#include "commands/dispatch_table.hpp"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "commands/device_scan.hpp"
#include "commands/device_square.hpp"
#include "commands/device_trainer.hpp"
#include "commands/gearbox.hpp"
#include "commands/log_bridge.hpp"
#include "commands/server.hpp"
#include "commands/settings_config.hpp"
#include "commands/settings_logs.hpp"
#include "commands/settings_profiles.hpp"

namespace tandrel::commands {

namespace {

using Json = nlohmann::ordered_json;
using Env = const CommandEnv&;

std::string text_arg(CommandArgs& args, std::size_t index) { return std::move(std::get<std::string>(args[index])); }
std::int32_t i32_arg(const CommandArgs& args, std::size_t index) { return std::get<std::int32_t>(args[index]); }
std::uint16_t u16_arg(const CommandArgs& args, std::size_t index) { return std::get<std::uint16_t>(args[index]); }

GearboxAccess gearbox_access(Env env) {
  return GearboxAccess{.state = env.shared.state, .app = *env.app, .channels = env.shared.channels, .clock = env.clock};
}

CommandBody settings_body(std::string_view name) {
  if (name == "get_config") return [](Env env, CommandArgs) { return get_config(env.shared.state); };
  if (name == "save_config") {
    return [](Env env, CommandArgs args) {
      return save_config(std::move(std::get<config::AppConfig>(args[0])), *env.app, env.shared.state,
                         env.shared.channels);
    };
  }
  if (name == "reset_to_defaults") {
    return [](Env env, CommandArgs) { return reset_to_defaults(*env.app, env.shared.state, env.shared.channels); };
  }
  if (name == "get_profiles") return [](Env env, CommandArgs) { return get_profiles(env.shared.state); };
  if (name == "set_active_profile") {
    return [](Env env, CommandArgs args) { return set_active_profile(text_arg(args, 0), *env.app, env.shared.state); };
  }
  if (name == "create_profile") {
    return [](Env env, CommandArgs args) { return create_profile(text_arg(args, 0), env.shared.state); };
  }
  if (name == "delete_profile") {
    return [](Env env, CommandArgs args) { return delete_profile(text_arg(args, 0), env.shared.state); };
  }
  if (name == "open_log_folder") return [](Env env, CommandArgs) { return open_log_folder(env.open_folder); };
  if (name == "copy_recent_logs") return [](Env, CommandArgs) { return copy_recent_logs(); };
  if (name == "log_from_frontend") {
    return [](Env, CommandArgs args) {
      return log_from_frontend(text_arg(args, 0), text_arg(args, 1),
                               std::move(std::get<std::optional<std::string>>(args[2])));
    };
  }
  return {};
}

CommandBody device_body(std::string_view name) {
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

CommandBody gearbox_body(std::string_view name) {
  if (name == "fine_adjust") {
    return [](Env env, CommandArgs args) { return fine_adjust(i32_arg(args, 0), gearbox_access(env)); };
  }
  if (name == "gear_up") return [](Env env, CommandArgs) { return shift_gear(1, gearbox_access(env)); };
  if (name == "gear_down") return [](Env env, CommandArgs) { return shift_gear(-1, gearbox_access(env)); };
  if (name == "start_ramp") {
    return [](Env env, CommandArgs args) { return start_ramp(i32_arg(args, 0), gearbox_access(env)); };
  }
  if (name == "stop_ramp") return [](Env env, CommandArgs) { return stop_ramp(gearbox_access(env)); };
  if (name == "get_gearbox_state") {
    return [](Env env, CommandArgs) { return get_gearbox_state(env.shared.state); };
  }
  return {};
}

CommandBody server_body(std::string_view name) {
  if (name == "start_dircon") {
    return [](Env env, CommandArgs args) {
      return start_dircon(u16_arg(args, 0), text_arg(args, 1), server_states(env), env.servers);
    };
  }
  if (name == "stop_dircon") return [](Env env, CommandArgs) { return stop_dircon(server_states(env)); };
  if (name == "get_local_ip") return [](Env env, CommandArgs) { return get_local_ip(env.servers); };
  if (name == "start_mywhoosh") {
    return [](Env env, CommandArgs args) { return start_mywhoosh(u16_arg(args, 0), server_states(env), env.servers); };
  }
  if (name == "stop_mywhoosh") return [](Env env, CommandArgs) { return stop_mywhoosh(server_states(env)); };
  if (name == "take_server_start_failures") {
    return [](Env env, CommandArgs) { return take_server_start_failures(server_states(env)); };
  }
  return {};
}

CommandBody body_for(std::string_view name) {
  for (auto group : {settings_body, device_body, gearbox_body, server_body}) {
    if (CommandBody body = group(name)) return body;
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
      {"take_server_start_failures", {}},
  };
  std::vector<CommandSpec> table;
  table.reserve(rows.size());
  for (const auto& row : rows) {
    CommandBody body = body_for(row.name);
    // Every row has its body; a row without one is a fault in this table.
    if (!body) throw std::logic_error(fmt::format("command {} has no body", row.name));
    table.push_back(CommandSpec{row.name, row.args, std::move(body)});
  }
  return table;
}

}  // namespace tandrel::commands
