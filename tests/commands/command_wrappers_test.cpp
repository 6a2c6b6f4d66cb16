// The interface's command wrappers against the program's command table: Node runs the wrappers of
// ui/src/lib/backend/commands.js as they are and reports what each one sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "commands/dispatch.hpp"

namespace tandrel::commands {
namespace {

using Json = nlohmann::json;

// The commands the interface has no use for; it calls every other one.
const std::set<std::string> kNotCalledByTheInterface{"warm_scan",          "start_ramp",        "stop_ramp",
                                                     "set_active_profile", "disconnect_device", "disconnect_square"};

// What `node tests/commands/support/wrapper_calls.mjs` prints; fails the test when Node cannot run it.
Json wrapper_calls() {
  // The script path is single-quoted for the shell that popen starts; TANDREL_SOURCE_DIR joins the
  // literals at compile time.
  const std::string command = "node '" TANDREL_SOURCE_DIR "/tests/commands/support/wrapper_calls.mjs'";
  FILE* pipe = popen(command.c_str(), "r");
  // ADD_FAILURE does not stop the test; returning an empty array makes the caller's ASSERT_FALSE
  // stop it.
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start: " << command;
    return Json::array();
  }
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // pclose gives the child's wait status. A child killed by a signal is not WIFEXITED, so it is
  // reported with exit −1.
  const int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << command << " failed (exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "): " << output;
    return Json::array();
  }
  // Output that is not JSON throws here, and gtest reports that as a failure.
  return Json::parse(output);
}

// `scan_devices` -> `scanDevices`.
std::string wrapper_name(std::string_view command) {
  std::string name;
  for (std::size_t i = 0; i < command.size(); ++i) {
    // An underscore with a character after it is dropped and that character upper-cased and
    // skipped by ++i. A trailing underscore is kept, so "scan_" stays "scan_".
    if (command[i] == '_' && i + 1 < command.size()) {
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(command[++i])));
    } else {
      name += command[i];
    }
  }
  return name;
}

TEST(CommandWrappers, EachWrapperIsNamedForItsCommandAndSendsTheKeysItReads) {
  const Json calls = wrapper_calls();
  ASSERT_FALSE(calls.empty());
  std::set<std::string> called;
  for (const auto& call : calls) {
    const std::string wrapper = call["wrapper"];
    // Each wrapper must make exactly one call, so "sent" holds one entry.
    ASSERT_EQ(call["sent"].size(), 1u) << wrapper << " sends one call";
    const std::string name = call["sent"][0]["command"];
    const CommandSpec* command = find_command(command_table(), name);
    ASSERT_NE(command, nullptr) << wrapper << " calls " << name << ", which the program does not offer";
    EXPECT_EQ(wrapper, wrapper_name(name));
    std::vector<std::string> sent = call["sent"][0]["keys"];
    std::vector<std::string> read;
    for (const auto& arg : command->args) read.emplace_back(arg.key);
    // Sorted vectors compare the keys regardless of order but still catch a key sent twice.
    std::ranges::sort(sent);
    std::ranges::sort(read);
    EXPECT_EQ(sent, read) << wrapper;
    // insert returns false for a command already seen, which means two wrappers send it.
    EXPECT_TRUE(called.insert(name).second) << name << " has two wrappers";
  }

  std::set<std::string> expected;
  for (const auto& command : command_table()) {
    // The final comparison fails both when an excluded command has a wrapper and when any other
    // command has none.
    if (!kNotCalledByTheInterface.contains(std::string(command.name))) expected.emplace(command.name);
  }
  EXPECT_EQ(called, expected);
}

}  // namespace
}  // namespace tandrel::commands
