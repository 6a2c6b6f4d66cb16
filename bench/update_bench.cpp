// The updater with a package the size of a release (32 MiB of incompressible program bytes):
// the whole download, verification and installation from a loopback HTTPS server, and the
// verification and unpacking alone.
#include <benchmark/benchmark.h>

#include <span>

#include "support/temp_folder.hpp"
#include "webview/minisign.hpp"
#include "webview/support/update_fixture.hpp"
#include "webview/update_package.hpp"
#include "webview/updater.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tandrel;

// 32 << 20 is 33,554,432 bytes, the size of the single program file inside the package.
constexpr std::size_t kProgramBytes = std::size_t{32} << 20;

struct Published {
  std::unique_ptr<test::UpdateServer> server;
  test::TempFolder keys_dir;
  test::MinisignKeys keys;
  std::string package;
  std::string signature;
};

// Builds the published update once: the lambda runs on the first call only, and every later call
// returns the same server, keys, package and signature. Both benchmarks therefore share one
// loopback server and one package.
Published& published() {
  static Published made;
  static bool ready = [] {
    made.server = std::move(*test::UpdateServer::start());
    made.keys = *test::make_minisign_keys(made.keys_dir.path(), "bench");
    std::string program(kProgramBytes, '\0');
    // Each byte is the top 8 bits of a 64-bit linear congruential step, so the program does not
    // compress and the gzip package stays close to 32 MiB.
    std::uint64_t x = 7;
    for (char& c : program) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      c = static_cast<char>(x >> 56);
    }
    made.package = test::make_tar_gz({{"tandrel-9.9.9-linux-x86_64/bin/tandrel", program, 0755}});
    test::write_file(made.server->root() / "package.tar.gz", made.package);
    made.signature = *test::minisign_sign(made.keys, made.server->root() / "package.tar.gz", false,
                                          "tandrel-9.9.9-linux-x86_64.tar.gz");
    // The manifest names the package's URL on this server and carries the signature as base64; the
    // updater's check() reads it.
    const std::string manifest = R"({"version":"9.9.9","platforms":{"linux-x86_64":{"url":")" +
                                 made.server->url("package.tar.gz") + R"(","signature":")" +
                                 test::base64(made.signature) + R"("}}})";
    test::write_file(made.server->root() / "latest.json", manifest);
    return true;
  }();
  (void)ready;
  return made;
}

void BM_UpdateDownloadVerifyInstall(benchmark::State& state) {
  Published& p = published();
  for (auto _ : state) {
    // A fresh install prefix on each iteration, so no install sees a previous iteration's program.
    test::TempFolder prefix;
    fs::create_directories(prefix / "bin");
    // The current version 1.3.3 is below the manifest's 9.9.9, so check() should return an offer.
    webview::Updater updater(webview::UpdaterSettings{.endpoint = p.server->url("latest.json"),
                                                      .pubkey = p.keys.public_base64,
                                                      .current_version = "1.3.3",
                                                      .extra_ca = p.server->ca_file(),
                                                      .install_prefix = prefix.path()});
    auto offer = updater.check();
    auto done = updater.download_and_install({});
    if (!offer || !done) state.SkipWithError("update failed");
  }
  // Counts the compressed package bytes, e.g. 3 iterations give three times the package's size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.package.size()));
}
BENCHMARK(BM_UpdateDownloadVerifyInstall)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpdateVerifyAndUnpack(benchmark::State& state) {
  Published& p = published();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(p.package.data()), p.package.size());
  // Key and signature are decoded once outside the loop, so the timed part is only verification
  // and unpacking of the same bytes.
  auto key = *webview::decode_minisign_public_key(p.keys.public_base64);
  auto signature = *webview::parse_minisign_signature(p.signature);
  for (auto _ : state) {
    if (!webview::verify_minisign(key, signature, bytes)) state.SkipWithError("verification failed");
    auto files = webview::read_update_package(bytes);
    benchmark::DoNotOptimize(files);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.package.size()));
}
BENCHMARK(BM_UpdateVerifyAndUnpack)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
