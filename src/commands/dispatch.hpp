#pragma once
// The command dispatch: the commands a window may call, their JSON arguments in the order each
// command takes them, and the task that runs each call.
//
// A call names a command and carries one JSON argument object. The dispatch compares the name
// exactly, then starts the call as a detached task on the runtime and returns at once; the task
// reads the arguments one by one (the first that cannot be taken fails the call, and the body
// does not run), runs the body and completes the call with its value (null, text or a record) or
// its error text.
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "commands/command_args.hpp"
#include "commands/command_result.hpp"
#include "commands/server.hpp"
#include "commands/settings_logs.hpp"
#include "commands/shared_state.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "state/app_handle.hpp"

namespace tandrel::commands {

using CommandArgs = std::vector<ArgValue>;

// What a command may take besides its JSON arguments: the shared states, the application handle
// through which it emits events, and the clock its waits run on.
struct CommandEnv {
  commands::SharedState shared;
  std::shared_ptr<state::AppHandle> app;
  std::shared_ptr<runtime::Clock> clock;
  FolderOpener open_folder = {};  // shows the log folder
  ServerStarters servers = {};    // the cycling-app servers
};

// The shared states of the server commands, as `env` holds them.
ServerStates server_states(const CommandEnv& env);

using CommandBody = std::function<runtime::Task<CommandResult>(const CommandEnv&, CommandArgs)>;

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;  // JSON arguments, in the order they are taken
  CommandBody body;
};

// The program's commands.
std::span<const CommandSpec> command_table();

// The entry for `name`, compared byte for byte; null when no command has that name.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

// The JSON arguments of `command`, in order; the first that cannot be taken gives the error.
std::expected<CommandArgs, std::string> read_args(const CommandSpec& command, const nlohmann::ordered_json& args);

struct Invocation {
  std::string name;
  nlohmann::ordered_json args;
  // Completes the call in the window that made it; callable from any thread, once.
  std::function<void(CommandResult)> reply;
};

class Dispatch {
 public:
  Dispatch(asio::any_io_executor executor, CommandEnv env, std::span<const CommandSpec> table = command_table());

  // Starts the named command as a detached task and answers true; answers false, leaving the
  // call unanswered, when no command has the name.
  bool invoke_handler(Invocation call) const;

 private:
  asio::any_io_executor executor_;
  std::shared_ptr<const CommandEnv> env_;
  std::span<const CommandSpec> table_;
};

}  // namespace tandrel::commands
