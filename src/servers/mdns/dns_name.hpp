#pragma once
// A domain name as its labels. Labels are bytes (an instance label may hold blanks, dots or UTF-8);
// names compare without regard to ASCII case, as DNS names do.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::servers {

inline constexpr std::size_t kMaxLabelLength = 63;
// On the wire: each label with its length byte, plus the root's zero byte.
inline constexpr std::size_t kMaxNameLength = 255;

struct DnsName {
  std::vector<std::string> labels;

  // The labels joined by dots, with the root's trailing dot ("Tandrel.local.").
  std::string to_text() const;
  std::size_t wire_length() const;
  friend bool operator==(const DnsName& a, const DnsName& b);
};

// The name `prefix` followed by the labels of `suffix`.
DnsName concat(std::vector<std::string> prefix, const DnsName& suffix);

// Reads a dotted name with its trailing dot ("_tcp.local."), as written in this program; a label
// cannot contain a dot this way. Refuses empty labels, labels over 63 bytes and names over 255.
std::expected<DnsName, std::string> parse_dotted_name(std::string_view text);

}  // namespace tandrel::servers
