#include "servers/mdns/unicast_limiter.hpp"

#include <algorithm>

namespace tandrel::servers {

namespace {

// How far ahead of now an address's bucket may be full again and still pay for one more answer.
constexpr auto kTolerance = UnicastLimiter::kInterval * (UnicastLimiter::kBurst - 1);

std::uint32_t key(const Ipv4Bytes& address) {
  return static_cast<std::uint32_t>(address[0]) << 24 | static_cast<std::uint32_t>(address[1]) << 16 |
         static_cast<std::uint32_t>(address[2]) << 8 | address[3];
}

}  // namespace

bool UnicastLimiter::admit(const Ipv4Bytes& address, time_point now) {
  auto known = full_again_.find(key(address));
  if (known == full_again_.end()) {
    if (full_again_.size() >= kMaxAddresses) {
      std::erase_if(full_again_, [now](const auto& entry) { return entry.second <= now; });
      if (full_again_.size() >= kMaxAddresses) return false;
    }
    full_again_.emplace(key(address), now + kInterval);
    return true;
  }
  const auto from = std::max(known->second, now);
  if (from - now > kTolerance) return false;
  known->second = from + kInterval;
  return true;
}

}  // namespace tandrel::servers
