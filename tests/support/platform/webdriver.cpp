/*
 * Talks to WebKitWebDriver over plain HTTP on loopback. start launches the driver as a
 * ChildProcess on a free port and polls /status until it answers. Each later call goes through
 * request, which makes one connection per exchange via http and unwraps the JSON "value"; session
 * commands prefix /session/{id}. new_session must succeed before command and the helpers built on
 * it. The destructor deletes an open session before stopping the driver, and errors come back as
 * strings holding the driver's JSON or the socket failure.
 */
#include "support/platform/webdriver.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace tandrel::test {

namespace {

// The key under which a find answer holds the element id; find reads it.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Returns 0 when bind or getsockname fails. The port is released before the driver binds it, so
// something else can take it first, which start retries for.
int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// Each chunk is a hex size line, CRLF, that many bytes and CRLF, up to a zero-size chunk:
// "5\r\nhello\r\n0\r\n\r\n" gives "hello". A missing CRLF ends decoding with what was read so far.
std::string dechunk(const std::string& body) {
  std::string out;
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t eol = body.find("\r\n", pos);
    if (eol == std::string::npos) break;
    // stoul stops at the first non-hex character, so "1a;ext" reads as 26.
    std::size_t size = std::stoul(body.substr(pos, eol - pos), nullptr, 16);
    if (size == 0) break;
    out += body.substr(eol + 2, size);
    // Skips the data and its trailing CRLF.
    pos = eol + 2 + size + 2;
  }
  return out;
}

// One HTTP/1.1 exchange with the driver on 127.0.0.1; the connection closes after the answer.
std::expected<std::pair<int, std::string>, std::string> http(int port, const std::string& method,
                                                             const std::string& path, const std::string& body) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::unexpected(std::string("connect: ") + std::strerror(errno));
  }
  // Each recv waits up to 90 s, long enough for slow scripts; a timeout makes recv fail and ends
  // the read loop.
  timeval timeout{90, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // Connection: close makes the driver end the stream, which is how the read loop knows the answer
  // is complete.
  std::string request =
      method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) response.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  auto header_end = response.find("\r\n\r\n");
  // 12 bytes reach the end of the status code in "HTTP/1.1 200".
  if (header_end == std::string::npos || response.size() < 12) return std::unexpected("no HTTP answer");
  // Bytes 9 to 11 hold the code, as in "HTTP/1.1 200 OK".
  int status = std::stoi(response.substr(9, 3));
  std::string headers = response.substr(0, header_end);
  std::string content = response.substr(header_end + 4);
  // Header names are case-insensitive, so the headers are lowercased before searching.
  for (auto& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (headers.find("transfer-encoding: chunked") != std::string::npos) content = dechunk(content);
  return std::pair{status, content};
}

}  // namespace

std::expected<std::unique_ptr<WebDriver>, std::string> WebDriver::start(const std::map<std::string, std::string>& env,
                                                                        const std::string& log) {
  std::unique_ptr<WebDriver> driver(new WebDriver());
  // Up to five tries, each on a newly chosen port.
  for (int attempt = 0; attempt < 5; ++attempt) {
    driver->port_ = free_loopback_port();
    if (!driver->driver_.start({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(driver->port_), "--host=local"},
                               env, -1, log)) {
      return std::unexpected("Cannot start /usr/bin/WebKitWebDriver");
    }
    // Polling also ends when the driver has exited, since it will never answer; running is checked
    // again afterwards to tell that from a real answer.
    const bool answered = eventually([&] {
      if (!driver->driver_.running()) return true;
      auto status = http(driver->port_, "GET", "/status", "");
      return status && status->first == 200;
    });
    if (answered && driver->driver_.running()) return driver;
    driver->driver_.stop();  // the port was taken in between: try another
  }
  return std::unexpected("WebKitWebDriver did not start");
}

WebDriver::~WebDriver() {
  // The result is ignored; delete_session clears session_ either way.
  if (!session_.empty()) (void)delete_session();
  driver_.stop();
}

std::expected<WebDriver::Json, std::string> WebDriver::request(const std::string& method, const std::string& path,
                                                               const Json& body) {
  // GET requests are sent without a body.
  auto answer = http(port_, method, path, method == "GET" ? "" : body.dump());
  if (!answer) return std::unexpected(answer.error());
  // With exceptions off, bad JSON parses to a discarded value instead of throwing.
  auto json = Json::parse(answer->second, nullptr, false);
  if (json.is_discarded()) return std::unexpected("bad answer: " + answer->second);
  // A non-200 answer becomes the whole answer JSON, which carries the driver's error object.
  if (answer->first != 200) return std::unexpected(json.dump());
  // An answer without "value" gives null.
  return json.contains("value") ? json["value"] : Json(nullptr);
}

std::expected<void, std::string> WebDriver::new_session(const std::string& binary) {
  // webkitgtk:browserOptions tells the driver which binary to launch, here with no extra
  // arguments.
  Json capabilities = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", Json::array()}}}}}}}};
  auto value = request("POST", "/session", capabilities);
  if (!value) return std::unexpected(value.error());
  if (!value->contains("sessionId")) return std::unexpected("no session: " + value->dump());
  session_ = (*value)["sessionId"].get<std::string>();
  return {};
}

std::expected<void, std::string> WebDriver::delete_session() {
  auto value = request("DELETE", "/session/" + session_, Json::object());
  // Cleared even on failure, so the destructor does not repeat a failed delete.
  session_.clear();
  if (!value) return std::unexpected(value.error());
  return {};
}

std::expected<WebDriver::Json, std::string> WebDriver::command(const std::string& method, const std::string& path,
                                                               const Json& body) {
  return request(method, "/session/" + session_ + path, body);
}

std::expected<std::vector<std::string>, std::string> WebDriver::window_handles() {
  auto value = command("GET", "/window/handles");
  if (!value) return std::unexpected(value.error());
  return value->get<std::vector<std::string>>();
}

std::expected<void, std::string> WebDriver::switch_to(const std::string& handle) {
  auto value = command("POST", "/window", {{"handle", handle}});
  if (!value) return std::unexpected(value.error());
  return {};
}

std::expected<void, std::string> WebDriver::switch_to_route(const std::string& route) {
  auto handles = window_handles();
  if (!handles) return std::unexpected(handles.error());
  for (const auto& handle : *handles) {
    // Windows that cannot be switched to are skipped; with no match the driver stays on the last
    // window switched to.
    if (!switch_to(handle)) continue;
    auto path = execute("return location.pathname;");
    // Matching is exact, so "/settings/" does not match "/settings".
    if (path && *path == route) return {};
  }
  return std::unexpected("no window shows " + route);
}

std::expected<WebDriver::Json, std::string> WebDriver::execute(const std::string& script, const Json& args) {
  return command("POST", "/execute/sync", {{"script", script}, {"args", args}});
}

std::expected<WebDriver::Json, std::string> WebDriver::execute_async(const std::string& script, const Json& args) {
  return command("POST", "/execute/async", {{"script", script}, {"args", args}});
}

std::expected<WebDriver::Json, std::string> WebDriver::invoke(const std::string& name, const Json& args) {
  // The bridge call is passed as arguments [name, args], with the driver's callback appended last.
  // The promise settles the callback with an ok/error object instead of rejecting, so a failing
  // command comes back as a value. undefined becomes null, since JSON has no undefined.
  return execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__TANDREL__.invoke(arguments[0], arguments[1]).then("
      "  (value) => done({ ok: true, value: value === undefined ? null : value }),"
      "  (error) => done({ ok: false, type: typeof error, error }));",
      Json::array({name, args}));
}

std::expected<std::string, std::string> WebDriver::find(const std::string& css) {
  auto value = command("POST", "/element", {{"using", "css selector"}, {"value", css}});
  if (!value) return std::unexpected(value.error());
  // Without the key, the answer is not an element reference.
  if (!value->contains(kElementKey)) return std::unexpected("no element " + css);
  return (*value)[kElementKey].get<std::string>();
}

std::expected<void, std::string> WebDriver::click(const std::string& element) {
  auto value = command("POST", "/element/" + element + "/click");
  if (!value) return std::unexpected(value.error());
  return {};
}

std::expected<std::string, std::string> WebDriver::text(const std::string& element) {
  auto value = command("GET", "/element/" + element + "/text");
  if (!value) return std::unexpected(value.error());
  return value->get<std::string>();
}

std::expected<WebDriver::Json, std::string> WebDriver::wait_for(const std::string& script,
                                                                std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::expected<Json, std::string> value;
  do {
    value = execute(script);
    // Treats null, false, 0 and "" as falsy, as JavaScript does; driver errors also lead to
    // another try.
    if (value && !value->is_null() && *value != false && *value != 0 && *value != "") return value;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  // On timeout returns the last value, which may be falsy or an error.
  return value;
}

std::expected<void, std::string> WebDriver::wait_painted() {
  // A spinner's animation never ends; the second frame is the first painted after the wait.
  auto painted = execute_async(
      "const done = arguments[arguments.length - 1];"
      "const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);"
      "Promise.all(ending.map((a) => a.finished.catch(() => null)))"
      "  .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));");
  if (!painted) return std::unexpected(painted.error());
  return {};
}

}  // namespace tandrel::test
