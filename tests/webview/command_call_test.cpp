/*
 * Checks CommandCall's reply rules. Copies share one reply, so only the first reply from any copy
 * on any thread reaches the sink. A call dropped without a reply sends an error naming the
 * command, and unknown commands are reported with the name exactly as called.
 */
#include "webview/command_call.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace tandrel::webview {
namespace {

using Json = nlohmann::ordered_json;

// Results are gathered under a mutex because a reply can arrive from another thread.
struct Delivered {
  std::mutex mutex;
  std::vector<CommandCall::Result> results;
  auto sink() {
    return [this](CommandCall::Result result) {
      std::lock_guard lock(mutex);
      results.push_back(std::move(result));
    };
  }
};

TEST(CommandCall, OnlyTheFirstReplyReachesThePage) {
  Delivered delivered;
  {
    CommandCall call("gear_up", Json::object(), "main", delivered.sink());
    CommandCall copy = call;
    // The copy replies on another thread and is joined before the original replies. This fixes the
    // order, so the later error must be dropped.
    std::thread([copy] { copy.reply(Json{{"current_gear", 5}}); }).join();
    call.reply(std::unexpected("late"));
  }
  ASSERT_EQ(delivered.results.size(), 1u);
  EXPECT_EQ(*delivered.results[0], Json({{"current_gear", 5}}));
}

TEST(CommandCall, ACallDroppedWithoutReplyFailsInsteadOfHanging) {
  Delivered delivered;
  { CommandCall call("scan_devices", Json::object(), "main", delivered.sink()); }
  ASSERT_EQ(delivered.results.size(), 1u);
  EXPECT_EQ(delivered.results[0].error(), "Command scan_devices ended without a result");
}

TEST(CommandCall, UnknownNamesFailWithTheNameAsCalled) {
  // The name is neither trimmed nor case-folded, so its trailing space leaves two spaces before
  // "not found".
  EXPECT_EQ(command_not_found_error("Get_Config "), "Command Get_Config  not found");
}

}  // namespace
}  // namespace tandrel::webview
