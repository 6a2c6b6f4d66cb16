/*
 * Builds the rows that the dispatch searches. Each row pairs a command name with its argument
 * specs and a lambda that pulls the already-read values out by position. The lambda forwards those
 * values, with the parts of the CommandEnv the command needs, to the command function. read_args
 * fills the vector in the row's spec order, so index 0 is the first spec. The helpers assemble the
 * narrower access records that some commands take from the shared state.
 */
#include "commands/dispatch_table.hpp"

#include <utility>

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

using Env = const CommandEnv&;

// Each row's kind must agree with the T its body passes to take at that index, for example kU16
// with std::uint16_t for a port.
constexpr ArgType kText = ArgType::Text;
constexpr ArgType kOptionalText = ArgType::OptionalText;
constexpr ArgType kI32 = ArgType::I32;
constexpr ArgType kU16 = ArgType::U16;
constexpr ArgType kConfig = ArgType::Config;

// The JSON argument at `index` of the row's list, as its type reads it.
template <typename T>
T take(CommandArgs& args, std::size_t index) {
  // std::get throws std::bad_variant_access when the value at that index holds another
  // alternative. The value is moved out, so each index is taken once.
  return std::move(std::get<T>(args[index]));
}

GearboxAccess gearbox_access(Env env) {
  // app binds to *env.app, so the record is valid only while that CommandEnv lives. The dispatch
  // keeps the env alive in each call's frame.
  return GearboxAccess{.state = env.shared.state, .app = *env.app, .channels = env.shared.channels, .clock = env.clock};
}

TrainerConnectionStates trainer_connection(Env env) {
  // Collects the five shared fields that the trainer connection works with, so connect_device
  // receives them as one record built for this call.
  return TrainerConnectionStates{.state = env.shared.state,
                                 .adapter = env.shared.ble_adapter,
                                 .channels = env.shared.channels,
                                 .trainer = env.shared.trainer,
                                 .trainer_cancel = env.shared.trainer_cancel};
}

}  // namespace

// Returns by value; command_table stores the result in a static, so the table is built on first
// use.
std::vector<CommandSpec> build_command_table() {
  // One row a command: its name, its JSON arguments in the order they are taken, and its body,
  // which reads them by their place in that list. In the order of the command groups: settings,
  // log bridge, device, gearbox, server.
  return {
      {"get_config", {}, [](Env env, CommandArgs) { return get_config(env.shared.state); }},
      {"save_config", {{"config", kConfig}},
       [](Env env, CommandArgs args) {
         // take moves the config out of args, which the lambda owns by value, into save_config's
         // by-value parameter.
         return save_config(take<config::AppConfig>(args, 0), *env.app, env.shared.state, env.shared.channels);
       }},
      {"reset_to_defaults", {},
       [](Env env, CommandArgs) { return reset_to_defaults(*env.app, env.shared.state, env.shared.channels); }},
      {"get_profiles", {}, [](Env env, CommandArgs) { return get_profiles(env.shared.state); }},
      {"set_active_profile", {{"profileName", kText}},
       [](Env env, CommandArgs args) {
         // profileName is the only argument, so it is index 0.
         return set_active_profile(take<std::string>(args, 0), *env.app, env.shared.state);
       }},
      {"create_profile", {{"name", kText}},
       [](Env env, CommandArgs args) { return create_profile(take<std::string>(args, 0), env.shared.state); }},
      {"delete_profile", {{"name", kText}},
       [](Env env, CommandArgs args) { return delete_profile(take<std::string>(args, 0), env.shared.state); }},
      {"open_log_folder", {}, [](Env env, CommandArgs) { return open_log_folder(env.open_folder); }},
      {"copy_recent_logs", {}, [](Env, CommandArgs) { return copy_recent_logs(); }},
      {"log_from_frontend", {{"level", kText}, {"message", kText}, {"location", kOptionalText}},
       [](Env, CommandArgs args) {
         // level and message are indices 0 and 1. location at index 2 is read as
         // std::optional<std::string>, and log_from_frontend writes an empty one as unknown.
         return log_from_frontend(take<std::string>(args, 0), take<std::string>(args, 1),
                                  take<std::optional<std::string>>(args, 2));
       }},
      {"warm_scan", {}, [](Env env, CommandArgs) { return warm_scan(env.shared.ble_adapter, env.clock); }},
      {"scan_devices", {}, [](Env env, CommandArgs) { return scan_devices(env.shared.ble_adapter, env.clock); }},
      {"connect_device", {{"address", kText}, {"protocol", kText}},
       [](Env env, CommandArgs args) {
         // address is index 0 and protocol index 1, in the order of the row's specs.
         return connect_device(take<std::string>(args, 0), take<std::string>(args, 1), *env.app,
                               trainer_connection(env), env.clock);
       }},
      {"disconnect_device", {},
       [](Env env, CommandArgs) {
         // Takes the trainer slot and its cancel handle directly from the shared state rather than
         // through trainer_connection.
         return disconnect_device(*env.app, env.shared.state, env.shared.trainer, env.shared.trainer_cancel);
       }},
      {"get_connection_status", {}, [](Env env, CommandArgs) { return get_connection_status(env.shared.state); }},
      {"connect_square", {},
       [](Env env, CommandArgs) {
         // connect_square gets its own cancel handle, square_cancel, separate from the trainer's.
         return connect_square(*env.app, env.shared.state, env.shared.ble_adapter, env.shared.channels,
                               env.shared.square_cancel, env.clock);
       }},
      {"disconnect_square", {},
       [](Env env, CommandArgs) { return disconnect_square(*env.app, env.shared.state, env.shared.square_cancel); }},
      {"fine_adjust", {{"direction", kI32}},
       [](Env env, CommandArgs args) { return fine_adjust(take<std::int32_t>(args, 0), gearbox_access(env)); }},
      {"gear_up", {}, [](Env env, CommandArgs) { return shift_gear(1, gearbox_access(env)); }},
      {"gear_down", {}, [](Env env, CommandArgs) { return shift_gear(-1, gearbox_access(env)); }},
      {"start_ramp", {{"direction", kI32}},
       [](Env env, CommandArgs args) { return start_ramp(take<std::int32_t>(args, 0), gearbox_access(env)); }},
      {"stop_ramp", {}, [](Env env, CommandArgs) { return stop_ramp(gearbox_access(env)); }},
      {"get_gearbox_state", {}, [](Env env, CommandArgs) { return get_gearbox_state(env.shared.state); }},
      {"start_dircon", {{"port", kU16}, {"cyclingApp", kText}},
       [](Env env, CommandArgs args) {
         // port is index 0 and cyclingApp index 1. A port of 0 passes the kU16 read here but is
         // refused by start_dircon.
         return start_dircon(take<std::uint16_t>(args, 0), take<std::string>(args, 1), server_states(env),
                             env.servers);
       }},
      {"stop_dircon", {}, [](Env env, CommandArgs) { return stop_dircon(server_states(env)); }},
      {"get_local_ip", {}, [](Env env, CommandArgs) { return get_local_ip(env.servers); }},
      {"start_mywhoosh", {{"port", kU16}},
       [](Env env, CommandArgs args) {
         // Same port handling as DirCon, but start_mywhoosh takes no cycling app.
         return start_mywhoosh(take<std::uint16_t>(args, 0), server_states(env), env.servers);
       }},
      {"stop_mywhoosh", {}, [](Env env, CommandArgs) { return stop_mywhoosh(server_states(env)); }},
      {"take_server_start_failures", {},
       [](Env env, CommandArgs) { return take_server_start_failures(server_states(env)); }},
  };
}

}  // namespace tandrel::commands
