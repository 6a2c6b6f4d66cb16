// The configuration save as the settings window makes it (sanitize, write with flush and rename,
// commit, gearbox rebuild, resync), and a command's trip through the dispatch and the runtime.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <string>

#include "bridge/bridge_channels.hpp"
#include "commands/dispatch.hpp"
#include "commands/settings_config.hpp"
#include "config/config_file.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tandrel;

// Drops every event that save_config emits and reports success, so the windows' share of the work
// is nothing.
class SilentWindows final : public state::AppHandle {
 public:
  std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
};

class ConfigFolder {
 public:
  ConfigFolder() {
    // mkdtemp replaces the trailing XXXXXX in place. On failure folder_ stays empty and ok() is
    // false.
    std::string pattern = (fs::temp_directory_path() / "tandrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    config::set_config_path_override(folder_ / "config.json");
  }
  // Clears the override first, then removes the folder using the error_code overload, so a failed
  // removal cannot throw from the destructor.
  ~ConfigFolder() {
    config::set_config_path_override(std::nullopt);
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  bool ok() const { return !folder_.empty(); }

 private:
  fs::path folder_;
};

void BM_SaveConfigCommand(benchmark::State& bench) {
  ConfigFolder folder;
  if (!folder.ok()) {
    bench.SkipWithError("no temporary folder");
    return;
  }
  // The runtime on whose executor each save runs.
  runtime::Runtime runtime(2);
  SilentWindows windows;
  auto app_state = state::make_app_state(config::AppConfig{});
  // The senders go to save_config. The receivers stand in for the bridge that would take its
  // messages.
  auto [senders, receivers] = bridge::open_bridge_channels();
  config::AppConfig wanted;
  for (auto _ : bench) {
    // Switches the FTP between 200 and 250, so every save carries a change from the state
    // committed before it.
    wanted.ftp = wanted.ftp == 200 ? 250 : 200;
    // block_on waits for the whole command, so each iteration covers sanitizing, writing,
    // committing and the resync send.
    auto result = runtime::block_on(runtime.executor(), commands::save_config(wanted, windows, app_state, senders));
    if (!result) {
      bench.SkipWithError(result.error().c_str());
      return;
    }
    (void)receivers.action_rx.try_recv();  // the bridge's part: take the resync
  }
}
BENCHMARK(BM_SaveConfigCommand)->Unit(benchmark::kMicrosecond);

// From the call's arrival on the window thread to its reply, for a command that only reads.
void BM_DispatchRoundTrip(benchmark::State& bench) {
  runtime::Runtime runtime(2);
  // A dispatcher on the runtime's executor, over shared state built from the default
  // configuration.
  commands::Dispatch dispatch(runtime.executor(),
                              commands::CommandEnv{.shared = commands::build_shared_state(config::AppConfig{}, {}),
                                                   .app = std::make_shared<SilentWindows>(),
                                                   .clock = std::make_shared<runtime::SystemClock>()});
  for (auto _ : bench) {
    // A new promise for each iteration, because a promise can be fulfilled only once.
    std::promise<commands::CommandResult> reply;
    auto answered = reply.get_future();
    // Calls a read-only command with an empty argument object. The reply callback fulfills the
    // promise from whichever thread finishes the command.
    dispatch.invoke_handler(
        commands::Invocation{"get_gearbox_state", nlohmann::ordered_json::object(),
                             [&reply](commands::CommandResult r) { reply.set_value(std::move(r)); }});
    // get() blocks until the reply arrives. This also keeps the promise captured by reference
    // alive while the callback can still use it.
    benchmark::DoNotOptimize(answered.get());
  }
}
BENCHMARK(BM_DispatchRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
