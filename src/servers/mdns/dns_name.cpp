/*
 * Gives DnsName its text form, wire size, case-insensitive equality and construction from dotted
 * text. Equality folds only ASCII letters, so bytes outside A to Z, UTF-8 included, must match
 * exactly.
 */
#include "servers/mdns/dns_name.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tandrel::servers {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_label(const std::string& a, const std::string& b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

std::string DnsName::to_text() const {
  std::string text;
  for (const auto& label : labels) {
    text += label;
    text += '.';
  }
  // A name with no labels is the root, shown as a single dot.
  return text.empty() ? "." : text;
}

std::size_t DnsName::wire_length() const {
  // Starts at 1 for the root's zero byte; "_tcp.local." gives 1 + 5 + 6 = 12.
  std::size_t length = 1;
  for (const auto& label : labels) length += 1 + label.size();
  return length;
}

// Equal when both have the same number of labels and each pair matches ignoring ASCII case:
// "_TCP.local." equals "_tcp.LOCAL.".
bool operator==(const DnsName& a, const DnsName& b) { return std::ranges::equal(a.labels, b.labels, same_label); }

DnsName concat(std::vector<std::string> prefix, const DnsName& suffix) {
  prefix.insert(prefix.end(), suffix.labels.begin(), suffix.labels.end());
  return DnsName{std::move(prefix)};
}

std::expected<DnsName, std::string> parse_dotted_name(std::string_view text) {
  if (!text.ends_with('.')) return std::unexpected(fmt::format("name must end with a dot: '{}'", text));
  DnsName name;
  // Drops the trailing dot first; "." then leaves nothing and yields the root name with no labels.
  text.remove_suffix(1);
  while (!text.empty()) {
    const auto dot = text.find('.');
    const auto label = text.substr(0, dot);
    if (label.empty() || label.size() > kMaxLabelLength) {
      return std::unexpected(fmt::format("label must be 1 to {} bytes: '{}'", kMaxLabelLength, label));
    }
    name.labels.emplace_back(label);
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // A dot with nothing after it means the input ended in two dots, as in "a..", which would
    // leave an empty last label.
    if (dot != std::string_view::npos && text.empty()) return std::unexpected("empty label at the end of the name");
  }
  if (name.wire_length() > kMaxNameLength) {
    return std::unexpected(fmt::format("name longer than {} bytes: '{}'", kMaxNameLength, name.to_text()));
  }
  return name;
}

}  // namespace tandrel::servers
