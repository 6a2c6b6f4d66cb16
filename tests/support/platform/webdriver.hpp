#pragma once
// A WebDriver client for WebKitWebDriver, which drives the real program's windows when the
// program allows automation. The driver listens on a free loopback port.
#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/platform/child_process.hpp"
#include "support/eventually.hpp"

namespace tandrel::test {

class WebDriver {
 public:
  using Json = nlohmann::json;

  // Starts /usr/bin/WebKitWebDriver; `env` reaches the driver and the program it launches.
  // The output of the driver and of the program goes to `log`.
  static std::expected<std::unique_ptr<WebDriver>, std::string> start(const std::map<std::string, std::string>& env,
                                                                      const std::string& log = "/dev/null");
  ~WebDriver();

  // Launches `binary` under automation and opens a session on it.
  std::expected<void, std::string> new_session(const std::string& binary);
  std::expected<void, std::string> delete_session();

  // One command of the session: `path` follows /session/{id}.
  std::expected<Json, std::string> command(const std::string& method, const std::string& path,
                                           const Json& body = Json::object());

  std::expected<std::vector<std::string>, std::string> window_handles();
  std::expected<void, std::string> switch_to(const std::string& handle);
  // Switches to the window showing `route` ("/", "/settings", "/overlay").
  std::expected<void, std::string> switch_to_route(const std::string& route);

  std::expected<Json, std::string> execute(const std::string& script, const Json& args = Json::array());
  // The script's last argument is the callback that completes it.
  std::expected<Json, std::string> execute_async(const std::string& script, const Json& args = Json::array());
  // Calls a program command through the current page's bridge: {"ok": true, "value": v} or
  // {"ok": false, "type": <typeof the error>, "error": e}.
  std::expected<Json, std::string> invoke(const std::string& name, const Json& args = Json::object());
  std::expected<std::string, std::string> find(const std::string& css);
  std::expected<void, std::string> click(const std::string& element);
  std::expected<std::string, std::string> text(const std::string& element);
  // Polls `script` until it returns something truthy; the last value otherwise.
  std::expected<Json, std::string> wait_for(const std::string& script,
                                            std::chrono::milliseconds limit = kEventLimit);
  // Waits until the page's animations that end have ended and the frame after them is painted,
  // so that a screenshot shows the page as it now stands.
  std::expected<void, std::string> wait_painted();

 private:
  WebDriver() = default;
  std::expected<Json, std::string> request(const std::string& method, const std::string& path, const Json& body);
  int port_ = 0;
  std::string session_;
  ChildProcess driver_;
};

}  // namespace tandrel::test
