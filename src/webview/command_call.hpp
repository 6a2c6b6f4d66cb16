#pragma once
// One call of a program command from a window, handed to the command dispatch.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tandrel::webview {

class CommandCall {
 public:
  using Result = std::expected<nlohmann::ordered_json, std::string>;

  CommandCall(std::string name, nlohmann::ordered_json args, std::string window_label,
              std::function<void(Result)> deliver);

  std::string name;
  nlohmann::ordered_json args;  // the argument object as the page sent it
  std::string window_label;     // the calling window; the result goes back to it alone

  // Completes the call; callable from any thread. Only the first reply counts. A call dropped
  // without a reply fails, so the page's promise never hangs.
  void reply(Result result) const;

 private:
  struct Completion;
  std::shared_ptr<Completion> completion_;
};

// The failure of a call that names no command.
std::string command_not_found_error(std::string_view name);

}  // namespace tandrel::webview
