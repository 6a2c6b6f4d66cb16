/*
 * Turns a named call into a running command. invoke_handler finds the table row by exact name,
 * spawns run_call as a detached task on the dispatch's executor, and returns at once. run_call
 * reads the JSON arguments in the row's order, then replies with either the first argument error
 * or what the body's task yields. The CommandEnv sits behind a shared_ptr, so each spawned call's
 * frame keeps it alive for as long as that call runs.
 */
#include "commands/dispatch.hpp"

#include "commands/dispatch_table.hpp"
#include "runtime/spawn.hpp"

namespace tandrel::commands {

namespace {

runtime::Task<void> run_call(const CommandSpec* command, std::shared_ptr<const CommandEnv> env, Invocation call) {
  auto args = read_args(*command, call.args);
  if (!args) {
    call.reply(std::unexpected(std::move(args.error())));
    co_return;
  }
  // For a matched call, reply is reached exactly once: here after the body, or above when an
  // argument cannot be read.
  call.reply(co_await command->body(*env, std::move(*args)));
}

}  // namespace

ServerStates server_states(const CommandEnv& env) {
  return ServerStates{.state = env.shared.state,
                      .handles = env.shared.server_handles,
                      .trainer = env.shared.trainer,
                      .mywhoosh_tx = env.shared.mywhoosh_tx,
                      .clock = env.clock};
}

std::span<const CommandSpec> command_table() {
  // A function-local static is initialized once, even when first called from several threads. It
  // lives for the whole program, so the returned span never dangles.
  static const std::vector<CommandSpec> table = build_command_table();
  return table;
}

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
  for (const auto& command : table) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::expected<CommandArgs, std::string> read_args(const CommandSpec& command, const nlohmann::ordered_json& args) {
  CommandArgs values;
  values.reserve(command.args.size());
  for (const auto& arg : command.args) {
    auto value = read_arg(command.name, args, arg);
    if (!value) return std::unexpected(std::move(value.error()));
    values.push_back(std::move(*value));
  }
  return values;
}

Dispatch::Dispatch(asio::any_io_executor executor, CommandEnv env, std::span<const CommandSpec> table)
    : executor_(std::move(executor)), env_(std::make_shared<const CommandEnv>(std::move(env))), table_(table) {}

bool Dispatch::invoke_handler(Invocation call) const {
  const CommandSpec* command = find_command(table_, call.name);
  if (command == nullptr) return false;
  runtime::spawn(executor_, run_call(command, env_, std::move(call)));
  return true;
}

}  // namespace tandrel::commands
