/*
 * Gives each command call a one-shot completion. CommandCall holds a shared Completion, so copies
 * of a call share it and reply() forwards to it. When the last holder goes away without a reply,
 * the destructor delivers a failure instead.
 */
#include "webview/command_call.hpp"

#include <atomic>
#include <utility>

#include <fmt/format.h>

namespace tandrel::webview {

struct CommandCall::Completion {
  std::string name;
  std::function<void(Result)> deliver;
  std::atomic<bool> done{false};

  void complete(Result result) {
    // exchange sets the flag and returns its old value in one step, so when two replies race, only
    // the first reaches deliver.
    if (done.exchange(true)) return;
    deliver(std::move(result));
  }
  ~Completion() { complete(std::unexpected(fmt::format("Command {} ended without a result", name))); }
};

CommandCall::CommandCall(std::string name_, nlohmann::ordered_json args_, std::string window_label_,
                         std::function<void(Result)> deliver)
    : name(std::move(name_)),
      args(std::move(args_)),
      window_label(std::move(window_label_)),
      completion_(std::make_shared<Completion>()) {
  completion_->name = name;
  completion_->deliver = std::move(deliver);
}

void CommandCall::reply(Result result) const { completion_->complete(std::move(result)); }

std::string command_not_found_error(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace tandrel::webview
