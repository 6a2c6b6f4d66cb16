#pragma once
// One HTTPS GET with libcurl: certificates checked against the system's CA store, https only,
// redirects included, the body kept in memory up to a limit.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::webview {

struct HttpsOptions {
  // A PEM file of further CAs trusted besides the system's store (only the tests set one).
  std::optional<std::filesystem::path> extra_ca;
  std::size_t max_bytes = 1 << 20;
  long connect_timeout_seconds = 30;
  // A transfer slower than one byte a second for this long has stalled and ends with an error.
  long stall_seconds = 30;
};

struct HttpsProgress {
  // Once, before the first chunk (or at the end of an empty body): the announced length, if any.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // Each chunk as it arrives.
  std::function<void(std::size_t chunk_length)> chunk;
};

// The body of a 2xx answer; an error for a URL or redirect that is not https, a certificate that
// does not check, an HTTP error status, a body over the limit, or a transfer cut short.
std::expected<std::string, std::string> https_get(std::string_view url, const HttpsOptions& options,
                                                  const HttpsProgress& progress = {});

}  // namespace tandrel::webview
