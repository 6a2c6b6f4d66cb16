// The dispatch without windows: names, argument decoding and its error texts, result encodings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>

#include "commands/dispatch.hpp"
#include "runtime/runtime.hpp"

namespace tandrel::commands {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// AppHandle that records every emitted event under a mutex, because emit may be called from the
// runtime's threads while the test thread reads events.
class RecordingHandle final : public state::AppHandle {
 public:
  std::expected<void, std::string> emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
    // Never refuses an emission.
    return {};
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> events;
};

class DispatchTest : public ::testing::Test {
 protected:
  // Calls `name` through `dispatch` and waits (bounded) for the reply; nullopt when the
  // dispatch refused the name.
  std::optional<CommandResult> call(const Dispatch& dispatch, const std::string& name, Json args) {
    // The promise and counter are shared with the reply callback; only the first reply fulfils the
    // promise, and the counter lets the test check that exactly one reply came.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto replies = std::make_shared<std::atomic<int>>(0);
    auto reply = promise->get_future();
    // invoke_handler returns false when the name is not in the table, and then no reply is
    // awaited.
    bool handled = dispatch.invoke_handler(Invocation{name, std::move(args), [promise, replies](CommandResult r) {
                                                        if (replies->fetch_add(1) == 0)
                                                          promise->set_value(std::move(r));
                                                      }});
    if (!handled) return std::nullopt;
    // Bounded wait of ten seconds; on timeout the expectation fails and a no reply error is
    // returned instead of blocking.
    EXPECT_EQ(reply.wait_for(10s), std::future_status::ready) << name;
    if (reply.wait_for(0s) != std::future_status::ready) return CommandResult(std::unexpected("no reply"));
    CommandResult result = reply.get();
    EXPECT_EQ(replies->load(), 1) << name;
    return result;
  }

  // Builds a Dispatch over the default command table for each call, sharing the fixture's runtime
  // and env.
  std::optional<CommandResult> call(const std::string& name, Json args) {
    Dispatch dispatch(runtime.executor(), env);
    return call(dispatch, name, std::move(args));
  }

  runtime::Runtime runtime{2};
  std::shared_ptr<RecordingHandle> handle = std::make_shared<RecordingHandle>();
  // Shared state built from a default AppConfig; the recording handle receives the emitted events,
  // and the clock is the system clock.
  CommandEnv env{.shared = commands::build_shared_state(config::AppConfig{}, {}),
                 .app = handle,
                 .clock = std::make_shared<runtime::SystemClock>()};
};

TEST_F(DispatchTest, TableHoldsEveryCommandOnceWithCamelCaseArgumentKeys) {
  const std::set<std::string_view> expected{
      "get_config",     "save_config",       "reset_to_defaults", "get_profiles",      "set_active_profile",
      "create_profile", "delete_profile",    "open_log_folder",   "copy_recent_logs",  "log_from_frontend",
      "warm_scan",      "scan_devices",      "connect_device",    "disconnect_device", "get_connection_status",
      "connect_square", "disconnect_square", "fine_adjust",       "gear_up",           "gear_down",
      "start_ramp",     "stop_ramp",         "get_gearbox_state", "start_dircon",      "stop_dircon",
      "get_local_ip",   "start_mywhoosh",    "stop_mywhoosh",     "take_server_start_failures",
      "take_config_load_problem"};
  // Inserting each name catches duplicates; each command must have a body, and no argument key may
  // contain an underscore, so the keys are camelCase.
  std::set<std::string_view> names;
  for (const auto& command : command_table()) {
    EXPECT_TRUE(names.insert(command.name).second) << "twice: " << command.name;
    EXPECT_TRUE(command.body) << command.name;
    for (const auto& arg : command.args) {
      EXPECT_EQ(arg.key.find('_'), std::string_view::npos) << command.name << " " << arg.key;
    }
  }
  EXPECT_EQ(names, expected);

  struct Case {
    std::string_view command;
    std::vector<std::string_view> keys;
  };
  // Expected argument keys, in the order read_args returns their values.
  const Case cases[] = {{"set_active_profile", {"profileName"}},
                        {"start_dircon", {"port", "cyclingApp"}},
                        {"log_from_frontend", {"level", "message", "location"}},
                        {"connect_device", {"address", "protocol"}}};
  for (const auto& c : cases) {
    const CommandSpec* command = find_command(command_table(), c.command);
    ASSERT_NE(command, nullptr) << c.command;
    std::vector<std::string_view> keys;
    for (const auto& arg : command->args) keys.push_back(arg.key);
    EXPECT_EQ(keys, c.keys) << c.command;
  }
}

TEST_F(DispatchTest, NameMatchesOnlyExactlyAndAnUnknownNameIsLeftToTheWindowLayer) {
  // Case changes, surrounding spaces, a hyphen, the empty string and a dropped underscore all
  // miss, and call returns nullopt because invoke_handler declined.
  for (const char* name : {"Get_Config", "GET_CONFIG", "get_config ", " get_config", "get-config", "", "getconfig"}) {
    EXPECT_EQ(find_command(command_table(), name), nullptr) << "'" << name << "'";
    EXPECT_FALSE(call(name, Json::object()).has_value()) << "'" << name << "'";
  }
}

TEST_F(DispatchTest, ArgumentThatCannotBeTakenFailsWithKeyCommandAndCause) {
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  // Giving ftp as text makes AppConfig decoding fail; its error text is reused below as the
  // expected cause for save_config.
  const Json bad_config{{"ftp", "fast"}};
  const auto decoded = config::AppConfig::from_ipc_args(bad_config);
  ASSERT_FALSE(decoded.has_value());
  const std::string config_decoding = decoded.error();
  // Errors take the form invalid args `key` for command `name`: cause. A snake_case key and an
  // array both count as a missing key, and 1.0 fails as floating point even though it is whole.
  // 2147483648 and -2147483649 lie one past the int32 bounds, while 65536 and -1 lie just outside
  // the uint16 range.
  const Case cases[] = {
      {"set_active_profile", Json::object(),
       "invalid args `profileName` for command `set_active_profile`: command set_active_profile missing required "
       "key profileName"},
      {"set_active_profile", Json{{"profile_name", "Zwift"}},
       "invalid args `profileName` for command `set_active_profile`: command set_active_profile missing required "
       "key profileName"},
      {"set_active_profile", Json::array({"Zwift"}),
       "invalid args `profileName` for command `set_active_profile`: command set_active_profile missing required "
       "key profileName"},
      {"fine_adjust", Json{{"direction", 1.5}},
       "invalid args `direction` for command `fine_adjust`: invalid type: floating point `1.5`, expected a signed "
       "32-bit integer"},
      {"fine_adjust", Json{{"direction", 1.0}},
       "invalid args `direction` for command `fine_adjust`: invalid type: floating point `1.0`, expected a signed "
       "32-bit integer"},
      {"fine_adjust", Json{{"direction", 2147483648u}},
       "invalid args `direction` for command `fine_adjust`: invalid value: integer `2147483648`, expected a signed "
       "32-bit integer"},
      {"start_ramp", Json{{"direction", -2147483649LL}},
       "invalid args `direction` for command `start_ramp`: invalid value: integer `-2147483649`, expected a signed "
       "32-bit integer"},
      {"fine_adjust", Json{{"direction", "1"}},
       "invalid args `direction` for command `fine_adjust`: invalid type: string \"1\", expected a signed 32-bit "
       "integer"},
      {"fine_adjust", Json{{"direction", true}},
       "invalid args `direction` for command `fine_adjust`: invalid type: boolean `true`, expected a signed 32-bit "
       "integer"},
      {"start_dircon", Json::object(),
       "invalid args `port` for command `start_dircon`: command start_dircon missing required key port"},
      {"start_dircon", Json{{"port", 65536}, {"cyclingApp", "Zwift"}},
       "invalid args `port` for command `start_dircon`: invalid value: integer `65536`, expected an unsigned 16-bit "
       "integer"},
      {"start_mywhoosh", Json{{"port", -1}},
       "invalid args `port` for command `start_mywhoosh`: invalid value: integer `-1`, expected an unsigned 16-bit "
       "integer"},
      {"start_dircon", Json{{"port", 36866}},
       "invalid args `cyclingApp` for command `start_dircon`: command start_dircon missing required key cyclingApp"},
      {"start_dircon", Json{{"port", 36866}, {"cycling_app", "Zwift"}},
       "invalid args `cyclingApp` for command `start_dircon`: command start_dircon missing required key cyclingApp"},
      {"create_profile", Json{{"name", nullptr}},
       "invalid args `name` for command `create_profile`: invalid type: null, expected a string"},
      {"connect_device", Json{{"address", "f7:35:00:00:00:02"}},
       "invalid args `protocol` for command `connect_device`: command connect_device missing required key protocol"},
      {"log_from_frontend", Json{{"level", "info"}, {"message", "m"}, {"location", 5}},
       "invalid args `location` for command `log_from_frontend`: invalid type: integer `5`, expected a string or "
       "null"},
      {"save_config", Json::object(),
       "invalid args `config` for command `save_config`: command save_config missing required key config"},
      {"save_config", Json{{"config", bad_config}},
       "invalid args `config` for command `save_config`: " + config_decoding},
  };
  for (const auto& c : cases) {
    auto result = call(c.command, c.args);
    // Every name here is in the table, so a result exists, and it must be an error.
    ASSERT_TRUE(result) << c.command;
    ASSERT_FALSE(result->has_value()) << c.command << " " << c.args.dump();
    EXPECT_EQ(result->error(), c.error) << c.args.dump();
  }
}

TEST_F(DispatchTest, ArgumentsAreTakenInOrderAndOptionalTextMayBeAbsentOrNull) {
  const CommandSpec* log = find_command(command_table(), "log_from_frontend");
  ASSERT_NE(log, nullptr);
  struct Case {
    Json location;  // discarded: absent
    std::optional<std::string> expected;
  };
  // A discarded value means leaving location out of the object; both absent and null decode to
  // nullopt.
  const Case cases[] = {{Json::value_t::discarded, std::nullopt}, {nullptr, std::nullopt}, {"app.js:3", "app.js:3"}};
  for (const auto& c : cases) {
    // The extra key unread is ignored; the message carries a newline, quotes and a non-ASCII
    // character to show that text passes through unchanged.
    Json args{{"level", "warn"}, {"message", "line\n\"two\" é"}, {"unread", 1}};
    if (!c.location.is_discarded()) args["location"] = c.location;
    auto values = read_args(*log, args);
    ASSERT_TRUE(values) << values.error();
    ASSERT_EQ(values->size(), 3u);
    EXPECT_EQ(std::get<std::string>((*values)[0]), "warn");
    EXPECT_EQ(std::get<std::string>((*values)[1]), "line\n\"two\" é");
    EXPECT_EQ(std::get<std::optional<std::string>>((*values)[2]), c.expected);
  }

  const CommandSpec* dircon = find_command(command_table(), "start_dircon");
  // Keys given out of order still come back in the spec's order, port then cyclingApp; 65535 is
  // the uint16 maximum.
  auto values = read_args(*dircon, Json{{"cyclingApp", "Rouvy"}, {"port", 65535}});
  ASSERT_TRUE(values);
  EXPECT_EQ(std::get<std::uint16_t>((*values)[0]), 65535);
  EXPECT_EQ(std::get<std::string>((*values)[1]), "Rouvy");

  const CommandSpec* fine = find_command(command_table(), "fine_adjust");
  // Both int32 bounds and zero are accepted.
  for (std::int64_t direction : {std::int64_t{-2147483648LL}, std::int64_t{0}, std::int64_t{2147483647}}) {
    auto taken = read_args(*fine, Json{{"direction", direction}});
    ASSERT_TRUE(taken) << direction;
    EXPECT_EQ(std::get<std::int32_t>((*taken)[0]), direction);
  }

  const CommandSpec* save = find_command(command_table(), "save_config");
  // A default config survives the round trip through its JSON value.
  auto config = read_args(*save, Json{{"config", config::AppConfig{}.to_json_value()}});
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(std::get<config::AppConfig>((*config)[0]), config::AppConfig{});
}

TEST_F(DispatchTest, ResultsAndErrorsTravelUnchangedAndABodyRunsOnlyWithItsArguments) {
  std::atomic<int> bodies{0};
  // Builds a body that counts its runs and returns the given result unchanged.
  auto body = [&bodies](CommandResult result) -> CommandBody {
    return [&bodies, result](const CommandEnv&, CommandArgs) -> runtime::Task<CommandResult> {
      ++bodies;
      co_return result;
    };
  };
  const std::string awkward = "Quote \" and\nline é \u2014 ✓";
  // A private table whose bodies return null, awkward text, an object or an error, plus one
  // command that needs an I32 direction.
  const std::vector<CommandSpec> table{
      {"nothing", {}, body(Json(nullptr))},
      {"text", {}, body(Json(awkward))},
      {"record", {}, body(Json{{"current_gear", 3}, {"zone_name", "Tempo"}})},
      {"refuse", {}, body(std::unexpected(awkward))},
      {"needs", {{"direction", ArgType::I32}}, body(Json(nullptr))},
  };
  Dispatch dispatch(runtime.executor(), env, table);
  struct Case {
    const char* name;
    Json args;
    CommandResult expected;
  };
  // The second case shows that extra arguments are ignored when the spec takes none.
  const Case cases[] = {
      {"nothing", Json::object(), Json(nullptr)},
      {"nothing", Json{{"ignored", 1}}, Json(nullptr)},
      {"text", Json::object(), Json(awkward)},
      {"record", Json::object(), Json{{"current_gear", 3}, {"zone_name", "Tempo"}}},
      {"refuse", Json::object(), std::unexpected(awkward)},
  };
  for (const auto& c : cases) {
    auto result = call(dispatch, c.name, c.args);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(*result, c.expected) << c.name;
    if (result->has_value()) {
      // The dumps must match as well, so the serialized text is identical and not only equal in
      // value.
      EXPECT_EQ((*result)->dump(), c.expected->dump()) << c.name;
    }
  }
  // Five bodies ran, one for each case.
  EXPECT_EQ(bodies.load(), 5);

  // 0.5 is not an I32, so decoding fails before the body runs and the count stays at 5.
  auto refused = call(dispatch, "needs", Json{{"direction", 0.5}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->has_value());
  EXPECT_EQ(bodies.load(), 5);
}

TEST_F(DispatchTest, EveryCommandIsBuilt) {
  // Calls that change nothing outside this process; every one reaches its body.
  const std::pair<const char*, Json> calls[] = {
      {"get_config", Json::object()},
      {"get_profiles", Json::object()},
      {"get_gearbox_state", Json::object()},
      {"get_local_ip", Json::object()},
      {"stop_dircon", Json::object()},
      {"stop_mywhoosh", Json::object()},
      {"log_from_frontend", Json{{"level", "debug"}, {"message", "m"}}},
      {"delete_profile", Json{{"name", "Zwift"}}},
      {"start_dircon", Json{{"port", 0}, {"cyclingApp", "Zwift"}}},
  };
  for (const auto& [name, args] : calls) {
    auto result = call(name, args);
    ASSERT_TRUE(result) << name;
    // A failure is allowed here, as long as its text does not say the command is not built.
    if (!result->has_value()) {
      EXPECT_EQ(result->error().find("not built"), std::string::npos) << result->error();
    }
  }
  // The test expects get_local_ip to answer the loopback address here.
  EXPECT_EQ(call("get_local_ip", Json::object()), CommandResult(Json("127.0.0.1")));
}

TEST_F(DispatchTest, BuiltCommandsRunWithTheirSharedStatesAndAnswerNullOrTheirRecord) {
  // The extra argument is ignored; with nothing connected, the status equals a default
  // ConnectionStatus.
  auto status = call("get_connection_status", Json{{"unused", true}});
  ASSERT_TRUE(status && status->has_value());
  EXPECT_EQ((*status)->dump(), Json(state::ConnectionStatus{}).dump());

  auto disconnected = call("disconnect_square", Json::object());
  ASSERT_TRUE(disconnected);
  EXPECT_EQ(*disconnected, CommandResult(Json(nullptr)));
  // Locks because events are written from the runtime's threads.
  std::lock_guard lock(handle->mutex);
  // Disconnecting with nothing running still emits exactly one connection-update, showing
  // disconnected.
  ASSERT_EQ(handle->events.size(), 1u);
  EXPECT_EQ(handle->events[0].first, "connection-update");
  EXPECT_EQ(handle->events[0].second["square_status"], "disconnected");
}

}  // namespace
}  // namespace tandrel::commands
