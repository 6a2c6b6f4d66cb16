/*
 * Performs one HTTPS GET with a libcurl easy handle configured for that call. on_body appends each
 * chunk to a Transfer while enforcing the byte limit and reporting progress, and announce_start
 * reports the announced length at most once. https_get then turns curl's result into either the
 * body or an error text. libcurl's global setup runs once per process through curl_ready, and if
 * it fails, that failure is returned to every later call.
 */
#include "webview/https_get.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "webview/update_manifest.hpp"

namespace tandrel::webview {

namespace {

// Debian's CA folder; libcurl keeps using it when a test adds its own CA file.
constexpr const char* kSystemCaPath = "/etc/ssl/certs";

// Per-call state that the write callback reaches through CURLOPT_WRITEDATA; its pointers borrow
// https_get's arguments for the length of the transfer.
struct Transfer {
  const HttpsOptions* options;
  const HttpsProgress* progress;
  CURL* curl;
  std::string body;
  bool started = false;
  bool too_large = false;
};

void announce_start(Transfer& transfer) {
  if (transfer.started) return;
  transfer.started = true;
  // started is set even when there is no listener, so any later call stays a no-op.
  if (!transfer.progress->started) return;
  curl_off_t length = -1;
  // A length of -1 means the server gave none, and it reaches the listener as nullopt.
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  transfer.progress->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                         : std::nullopt);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!transfer.started) {
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // A Content-Length above the limit stops the transfer before any byte is kept: with the
    // default limit of 1048576, an announced length of 2000000 fails at the first chunk.
    if (announced > 0 && static_cast<std::uint64_t>(announced) > transfer.options->max_bytes) {
      transfer.too_large = true;
      // Returning fewer bytes than were handed in makes libcurl abort the transfer with a write
      // error.
      return 0;
    }
    announce_start(transfer);
  }
  // A body with no announced length, or one longer than announced, is cut off once the running
  // total would pass the limit.
  if (transfer.body.size() + length > transfer.options->max_bytes) {
    transfer.too_large = true;
    return 0;
  }
  transfer.body.append(data, length);
  if (transfer.progress->chunk) transfer.progress->chunk(length);
  return length;
}

bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

}  // namespace

std::expected<std::string, std::string> https_get(std::string_view url, const HttpsOptions& options,
                                                  const HttpsProgress& progress) {
  if (!is_https_url(url)) return std::unexpected(fmt::format("Refused a URL that is not https: {}", url));
  if (!curl_ready()) return std::unexpected("The HTTPS client failed to start");
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected("The HTTPS client failed to start");

  Transfer transfer{.options = &options, .progress = &progress, .curl = curl.get(), .body = {}};
  char error[CURL_ERROR_SIZE] = {};
  // The std::string copy gives libcurl a null-terminated URL, which a string_view need not
  // provide.
  const std::string target(url);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // An HTTP status of 400 or above makes the transfer fail instead of returning that page as a
  // body.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Tandrel/" TANDREL_VERSION);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  const std::string extra_ca = options.extra_ca ? options.extra_ca->string() : std::string();
  if (options.extra_ca) {
    curl_easy_setopt(c, CURLOPT_CAINFO, extra_ca.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, kSystemCaPath);
  }

  const CURLcode code = curl_easy_perform(c);
  // too_large is checked first, because the abort it caused also produces a curl error code.
  if (transfer.too_large) {
    return std::unexpected(fmt::format("The answer from {} is larger than {} bytes", url, options.max_bytes));
  }
  // The https-only protocol options make a redirect to another scheme fail with this code; the
  // starting URL was already checked above.
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    return std::unexpected(fmt::format("Refused a redirect from {} to a URL that is not https", url));
  }
  if (code != CURLE_OK) {
    return std::unexpected(
        fmt::format("Request to {} failed: {}", url, error[0] != '\0' ? error : curl_easy_strerror(code)));
  }
  // A body with no data never calls on_body, so the start is announced here; after any chunk this
  // call does nothing.
  announce_start(transfer);
  return std::move(transfer.body);
}

}  // namespace tandrel::webview
