// The configuration commands and the commit rule every configuration change follows: written
// first, then put into AppState, one change at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "commands/dispatch.hpp"
#include "commands/settings_config.hpp"
#include "commands/settings_profiles.hpp"
#include "commands/support/device_rig.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace tandrel::commands {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using log::Level;
using testing::Strings;
namespace fs = std::filesystem;

// Reads the file as raw bytes so that before and after contents can be compared byte for byte.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ConfigCommandTest : ::testing::Test, testing::DeviceRig {
  fs::path file() const { return config_dir / "config.json"; }
  // Serves the working copy through get_config; value() throws if the command returns an error,
  // which fails the test.
  Json stored() { return driven.run(get_config(state)).value(); }
  CommandResult save(config::AppConfig config) {
    return driven.run(save_config(std::move(config), app, state, bridge.tx));
  }
  // The next write of config.json fails: its temporary file cannot be created.
  void break_writes() { fs::create_directory(config_dir / (".config.json.tmp-" + std::to_string(::getpid()))); }
  // Removes the directory that break_writes made, so the temporary file can be created again. Call
  // it only after break_writes.
  void mend_writes() { fs::remove(config_dir / (".config.json.tmp-" + std::to_string(::getpid()))); }
  // A coroutine, so a test can start a save, leave it pending and look at the state before it
  // finishes. The result lands in out only when the save completes.
  runtime::Task<void> save_into(std::optional<CommandResult>& out) {
    config::AppConfig saved;
    auto saving = save_config(std::move(saved), app, state, bridge.tx);
    out = co_await std::move(saving);
  }
  // Counts the recorded events named gearbox-update. Other event names recorded by the rig are
  // ignored.
  std::size_t gearbox_events() const {
    return std::count_if(app.events.begin(), app.events.end(),
                         [](const auto& e) { return e.first == "gearbox-update"; });
  }
};

// The value is changed only in AppState and no file is written, so a correct answer can only come
// from memory.
TEST_F(ConfigCommandTest, GetConfigReturnsTheWorkingCopyInItsKeyOrder) {
  with_state([](state::AppState& s) {
    s.config.ftp = 321;
    return 0;
  });
  const Json got = stored();
  EXPECT_EQ(got["ftp"], 321);
  config::AppConfig expected;
  expected.ftp = 321;
  // Comparing dump text checks the key order as well as the values, because ordered_json keeps
  // insertion order.
  EXPECT_EQ(got.dump(), expected.to_json_value().dump());
  EXPECT_FALSE(fs::exists(file())) << "read from memory, never from the file";
}

TEST_F(ConfigCommandTest, SaveStoresTheSanitizedRecordRebuildsTheGearboxAndLetsTheTrainerFollow) {
  config::AppConfig wanted;
  wanted.ftp = 10;  // below the minimum of 50
  wanted.gears = {1.0, 2.0, 3.0};
  // A successful save replies with JSON null rather than with the record.
  ASSERT_EQ(save(wanted).value(), nullptr);

  // The expected record comes from running the same sanitize on a copy. For example, ftp 10 is
  // raised to 50, and the three gears stay three.
  config::AppConfig sanitized = wanted;
  sanitized.sanitize();
  EXPECT_EQ(stored()["ftp"], 50);
  EXPECT_EQ(stored().dump(), sanitized.to_json_value().dump());
  EXPECT_EQ(config::load_config_from(file()).config, sanitized);
  // Exactly one rebuild event is expected. Its payload carries the sanitized ftp of 50 and a gear
  // count of 3, taken from the three ratios.
  ASSERT_EQ(gearbox_events(), 1u);
  EXPECT_EQ(app.events[0].second["ftp"], 50);
  EXPECT_EQ(app.events[0].second["total_gears"], 3);
  EXPECT_EQ(with_state([](state::AppState& s) { return s.gearbox.total_gears(); }), 3u);
  EXPECT_EQ(logs.messages(Level::Info, "tandrel_app_lib::commands::settings"),
            Strings{"Config saved and gearbox rebuilt"});
  EXPECT_EQ(bridge.actions(), Strings{"_resync"});
}

// The 64 sends are expected to leave no room in the action channel, so the save has to wait before
// it can queue its resync. While it waits it must not hold AppState; freeing one slot lets it
// finish.
TEST_F(ConfigCommandTest, SaveWaitsForRoomForTheResyncWithTheStateFree) {
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(bridge.tx.action_tx.try_send(ble::decode_action("gear_up")));
  std::optional<CommandResult> result;
  // start rather than run, so the test keeps control while the save is blocked.
  driven.start(save_into(result));
  driven.advance(50ms);
  EXPECT_FALSE(result.has_value());
  // try_lock only returns a value when nobody holds the lock.
  EXPECT_TRUE(state->try_lock().has_value()) << "AppState is free while the save waits";
  // Taking one action off the channel frees exactly one slot for the resync.
  ASSERT_TRUE(bridge.rx.action_rx.try_recv());
  driven.advance(10ms);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(bridge.actions().back(), "_resync");
}

// Reset restores defaults but carries over the trainer, cycling app and mode fields. It also
// removes user profiles and leaves the file, the working copy and the reply identical.
TEST_F(ConfigCommandTest, ResetKeepsTheTrainerTheAppAndTheModeAndDropsTheUsersProfiles) {
  ASSERT_TRUE(driven.run(create_profile("Mine", state)).has_value());
  with_state([](state::AppState& s) {
    s.config.trainer_address = "BDAddr(F7:35:00:00:00:02)";
    s.config.trainer_name = "KICKR";
    s.config.trainer_protocol = "zwift";
    s.config.cycling_app = "MyWhoosh";
    s.config.app_mode = "bridge";
    s.config.ftp = 300;
    return 0;
  });
  // The reply is the new record itself, so it is compared against both the working copy and the
  // file.
  const Json reset = driven.run(reset_to_defaults(app, state, bridge.tx)).value();
  EXPECT_EQ(reset.dump(), stored().dump());
  EXPECT_EQ(reset["trainer_address"], "BDAddr(F7:35:00:00:00:02)");
  EXPECT_EQ(reset["trainer_name"], "KICKR");
  EXPECT_EQ(reset["trainer_protocol"], "zwift");
  EXPECT_EQ(reset["cycling_app"], "MyWhoosh");
  EXPECT_EQ(reset["app_mode"], "bridge");
  EXPECT_EQ(reset["ftp"], 200);
  EXPECT_EQ(reset["active_profile"], "Default");
  EXPECT_FALSE(reset["profiles"].contains("Mine"));
  // Only the four preset profiles remain after the reset.
  EXPECT_EQ(reset["profiles"].size(), 4u);
  EXPECT_EQ(config::load_config_from(file()).config.to_json_value().dump(), reset.dump());
  EXPECT_EQ(gearbox_events(), 1u);
  // Sound behaviour: the trainer follows the reset gearbox as it follows a save.
  EXPECT_EQ(bridge.actions(), Strings{"_resync"});
}

// All five changing commands must fail with a write failed error and leave memory, file, events
// and resync actions untouched.
TEST_F(ConfigCommandTest, SoundBehaviourAFailedWriteChangesNothingInMemoryOrOnDisk) {
  ASSERT_TRUE(driven.run(create_profile("Mine", state)).has_value());
  (void)bridge.actions();
  // Captured after create_profile has written the file, so the file exists and holds Mine.
  const std::string file_before = read_text(file());
  const Json before = stored();
  config::AppConfig other;
  other.ftp = 333;
  struct Case {
    const char* name;
    std::function<runtime::Task<CommandResult>()> call;
  };
  // Each lambda builds a fresh task when called, and captures by reference the record and the rig
  // it uses.
  const Case cases[] = {
      {"save_config", [&] { return save_config(other, app, state, bridge.tx); }},
      {"reset_to_defaults", [&] { return reset_to_defaults(app, state, bridge.tx); }},
      {"set_active_profile", [&] { return set_active_profile("Zwift", app, state); }},
      {"create_profile", [&] { return create_profile("Another", state); }},
      {"delete_profile", [&] { return delete_profile("Mine", state); }},
  };
  // Broken once before the loop, so every case meets the same failing write.
  break_writes();
  for (const auto& c : cases) {
    // Events are cleared per case, so an emission is blamed on the command that made it.
    app.events.clear();
    auto result = driven.run(c.call());
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_TRUE(result.error().starts_with("write failed: ")) << result.error();
    EXPECT_EQ(stored().dump(), before.dump()) << c.name;
    EXPECT_EQ(read_text(file()), file_before) << c.name;
    EXPECT_TRUE(app.events.empty()) << c.name;
    EXPECT_TRUE(bridge.actions().empty()) << c.name;
  }
  // Once writes work again, deleting Mine succeeds. This shows the failures left Mine in place and
  // the state usable.
  mend_writes();
  EXPECT_TRUE(driven.run(delete_profile("Mine", state)).has_value());
  EXPECT_FALSE(stored()["profiles"].contains("Mine"));
}

// The start's load through the shared state to the interface's one question: a config.json that
// was there but unusable is told once, with where it is and why; a usable or missing one never.
TEST_F(ConfigCommandTest, ConfigLoadProblemIsToldOnceAndOnlyForAnUnusableFile) {
  // A case with null content means no file exists. A null told means the expected reply is JSON
  // null.
  struct Case {
    const char* what;
    const char* content;  // null: no file
    Json told;            // null: nothing to tell
  };
  const Case cases[] = {
      {"missing", nullptr, nullptr},
      {"usable", R"({"ftp": 250})", nullptr},
      {"truncated", R"({"ftp": 250,)",
       {{"path", file().string()}, {"reason", "EOF while parsing an object at line 1 column 12"}}},
      {"wrong type", R"({"ftp": "two hundred"})",
       {{"path", file().string()}, {"reason", "invalid type: string \"two hundred\", expected u16"}}},
  };
  for (const auto& c : cases) {
    // Each case starts without a file, so a previous case's content cannot leak into it.
    fs::remove(file());
    if (c.content != nullptr) std::ofstream(file(), std::ios::binary) << c.content;
    auto loaded = config::load_config_from(file());
    // The load result, with its problem if any, goes into a fresh shared state per case. Dispatch
    // gets no app handle, since this command emits nothing.
    const SharedState shared = build_shared_state(std::move(loaded.config), {}, std::move(loaded.problem));
    Dispatch dispatch(driven.context.get_executor(), CommandEnv{.shared = shared, .app = nullptr, .clock = driven.clock});
    // Sends take_config_load_problem through dispatch and settles the driven runtime so the reply
    // callback runs. If no reply arrives, it records a failure and returns an error value.
    auto ask = [&] {
      std::optional<CommandResult> reply;
      EXPECT_TRUE(dispatch.invoke_handler(
          Invocation{"take_config_load_problem", Json::object(), [&reply](CommandResult r) { reply = std::move(r); }}));
      driven.settle();
      EXPECT_TRUE(reply.has_value()) << c.what;
      return reply.value_or(CommandResult(std::unexpected("no reply")));
    };
    // The first ask gets the problem, or null. The second always gets null, because the problem is
    // taken only once.
    EXPECT_EQ(ask(), CommandResult(c.told)) << c.what;
    EXPECT_EQ(ask(), CommandResult(nullptr)) << c.what << ": told twice";
  }
}

// On a real runtime with four workers, overlapping saves and profile creations must still leave
// the file equal to the working copy. The gearbox must match the kept gears.
TEST_F(ConfigCommandTest, OverlappingChangesLeaveAFileThatEqualsTheWorkingCopy) {
  runtime::Runtime runtime(4);
  auto shared = build_shared_state(config::AppConfig{}, {});
  // Emitted from several workers at once: only counted.
  struct CountingApp final : state::AppHandle {
    std::expected<void, std::string> emit(std::string_view, const Json&) override {
      ++emitted;
      return {};
    }
    // Atomic because emit can run on several workers at once.
    std::atomic<int> emitted{0};
  };
  auto counting = std::make_shared<CountingApp>();
  Dispatch dispatch(runtime.executor(),
                    CommandEnv{.shared = shared, .app = counting, .clock = std::make_shared<runtime::SystemClock>()});
  std::vector<std::future<CommandResult>> replies;
  // Each invocation gets its own promise, so replies arriving on worker threads can be awaited
  // here. It is held by shared_ptr because the callback is copied into the invocation.
  auto call = [&](std::string name, Json args) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    replies.push_back(promise->get_future());
    ASSERT_TRUE(dispatch.invoke_handler(Invocation{std::move(name), std::move(args),
                                                   [promise](CommandResult r) { promise->set_value(std::move(r)); }}));
  };
  // Twenty saves with ftp 100 to 119 and 3 to 22 gears each, plus ten creations named P0, P2 up to
  // P18.
  for (int i = 0; i < 20; ++i) {
    config::AppConfig config;
    config.ftp = static_cast<std::uint16_t>(100 + i);
    config.gears = std::vector<double>(static_cast<std::size_t>(3 + i), 2.0);
    call("save_config", Json{{"config", config.to_json_value()}});
    if (i % 2 == 0) call("create_profile", Json{{"name", "P" + std::to_string(i)}});
  }
  for (auto& reply : replies) {
    ASSERT_EQ(reply.wait_for(30s), std::future_status::ready);
    const auto result = reply.get();
    // The only failure tolerated is a create ending in already exists.
    EXPECT_TRUE(result.has_value() || result.error().ends_with("already exists")) << result.error();
  }
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto got = promise->get_future();
  dispatch.invoke_handler(
      Invocation{"get_config", Json::object(), [promise](CommandResult r) { promise->set_value(r); }});
  ASSERT_EQ(got.wait_for(10s), std::future_status::ready);
  const Json in_memory = got.get().value();
  const auto on_disk = config::load_config_from(file()).config;
  // Whatever order the changes committed in, the last write must match memory.
  EXPECT_EQ(on_disk.to_json_value().dump(), in_memory.dump());
  // The gearbox was rebuilt from the record that was kept.
  auto check = [](state::AppStateCell s) -> runtime::Task<bool> {
    auto held = co_await s->lock();
    co_return held->gearbox.total_gears() == held->config.gears.size();
  };
  // block_on drives the check on the runtime's executor and returns its result.
  EXPECT_TRUE(runtime::block_on(runtime.executor(), check(shared.state)));
}

}  // namespace
}  // namespace tandrel::commands
