/*
 * Runs a test body on a fresh thread that first moves itself into a new network namespace. With
 * the `Link` setting it then configures `lo` through a chain of `ip` commands. Setup errors and
 * exceptions from the body are carried back to the calling thread. The body runs only when setup
 * succeeded. A setup error becomes a fatal gtest failure, and an exception is rethrown on the
 * caller.
 */
#include "servers/support/network_namespace.hpp"

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Passed to posix_spawnp so `ip` inherits this process's environment.
extern char** environ;

namespace tandrel::test {

namespace {

// Runs `ip` with `args` and waits for it; an error text on failure.
std::string run_ip(const std::vector<std::string>& args) {
  std::vector<std::string> all{"ip"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // `data()` on a non-const string gives the writable `char*` that argv needs; `all` outlives the
  // spawn.
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks `ip` up on PATH and returns its error number instead of setting errno.
  if (const int error = ::posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ); error != 0) {
    return "cannot run ip (iproute2): " + std::string(std::strerror(error));
  }
  int status = 0;
  // A failed wait, death by signal or nonzero exit all give the same text, naming the whole
  // command line.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const auto& arg : all) line += arg + ' ';
    return "failed: " + line;
  }
  return {};
}

std::string set_up(NamespaceNetwork network) {
  // Only the calling thread moves into the new namespace, which is why this runs on the helper
  // thread.
  if (::unshare(CLONE_NEWNET) != 0) {
    return "unshare(CLONE_NEWNET) failed (the namespace tests need root): " + std::string(std::strerror(errno));
  }
  if (network == NamespaceNetwork::None) return {};
  const std::string address = std::string(kNamespaceAddress) + "/24";
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"link", "set", "lo", "up"},
                                             {"addr", "add", address, "dev", "lo"},
                                             {"link", "set", "lo", "multicast", "on"},
                                             {"route", "add", "default", "dev", "lo", "src", kNamespaceAddress},
                                             {"route", "add", "224.0.0.0/4", "dev", "lo"}}) {
    if (auto failed = run_ip(args); !failed.empty()) return failed;
  }
  return {};
}

}  // namespace

void run_in_network_namespace(NamespaceNetwork network, const std::function<void()>& body) {
  std::string setup_error;
  std::exception_ptr thrown;
  // A new thread keeps the test's own thread in the original namespace.
  std::thread inside([&] {
    setup_error = set_up(network);
    if (!setup_error.empty()) return;
    try {
      body();
    } catch (...) {
      thrown = std::current_exception();
    }
  });
  inside.join();
  // FAIL() records a fatal failure and returns from this function.
  if (!setup_error.empty()) FAIL() << setup_error;
  // Rethrown on the calling thread so the test framework sees the body's exception as usual.
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace tandrel::test
