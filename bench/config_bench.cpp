// Configuration load and save of the default file, as at start-up and on every settings save.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "config/config_file.hpp"

namespace {

namespace fs = std::filesystem;
using tandrel::config::AppConfig;

class ConfigFolder {
 public:
  // The folder comes from mkdtemp. If it fails, the path stays empty and ok() reports the failure.
  ConfigFolder() {
    std::string pattern = (fs::temp_directory_path() / "tandrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  // The error_code overload keeps a failed removal from throwing in the destructor.
  ~ConfigFolder() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  bool ok() const { return !folder_.empty(); }
  fs::path file() const { return folder_ / "config.json"; }

 private:
  fs::path folder_;
};

void BM_ConfigLoadDefaultFile(benchmark::State& state) {
  ConfigFolder folder;
  // The default configuration is written once before timing, so every iteration loads the same
  // file.
  if (!folder.ok() || !tandrel::config::save_config_to(AppConfig{}, folder.file())) {
    state.SkipWithError("cannot prepare the config file");
    return;
  }
  for (auto _ : state) {
    // Only the loaded configuration is kept. Everything else in the load result is discarded.
    AppConfig config = tandrel::config::load_config_from(folder.file()).config;
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_ConfigLoadDefaultFile);

// Includes the flush to disk and the rename that make a save safe against crashes.
void BM_ConfigSaveDefaultFile(benchmark::State& state) {
  ConfigFolder folder;
  const AppConfig config;
  for (auto _ : state) {
    // Every iteration overwrites the file left by the previous one.
    auto saved = tandrel::config::save_config_to(config, folder.file());
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      return;
    }
  }
}
BENCHMARK(BM_ConfigSaveDefaultFile);

void BM_ConfigEncodeDefaultPretty(benchmark::State& state) {
  const AppConfig config;
  for (auto _ : state) {
    // Encodes in memory only. Comparing this with the save figure separates the disk work from the
    // encoding.
    auto text = config.to_pretty_json();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ConfigEncodeDefaultPretty);

}  // namespace
