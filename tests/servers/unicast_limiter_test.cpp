#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "servers/mdns/unicast_limiter.hpp"

namespace tandrel::servers {
namespace {

using namespace std::chrono_literals;
using Time = UnicastLimiter::time_point;

constexpr Time kStart{std::chrono::hours(1)};

Ipv4Bytes address(std::size_t n) {
  return {10, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

// How many answers to `to` pass at `now`, asking until one is refused.
std::size_t passing(UnicastLimiter& limiter, const Ipv4Bytes& to, Time now) {
  std::size_t passed = 0;
  while (passed <= UnicastLimiter::kBurst && limiter.admit(to, now)) ++passed;
  return passed;
}

// Sound behaviour: unicast answers to one address are limited to a burst and then one per
// interval; a quiet address earns its burst back.
TEST(UnicastLimiter, EachAddressHasABurstThenOneAnswerPerInterval) {
  UnicastLimiter limiter;
  const auto a = address(1);
  EXPECT_EQ(passing(limiter, a, kStart), UnicastLimiter::kBurst);
  EXPECT_EQ(passing(limiter, address(2), kStart), UnicastLimiter::kBurst);
  EXPECT_EQ(passing(limiter, a, kStart + UnicastLimiter::kInterval - 1ns), 0U);
  EXPECT_EQ(passing(limiter, a, kStart + UnicastLimiter::kInterval), 1U);
  EXPECT_EQ(passing(limiter, a, kStart + 3 * UnicastLimiter::kInterval), 2U);
  EXPECT_EQ(passing(limiter, a, kStart + 1h), UnicastLimiter::kBurst);
}

// Sound behaviour: queries from ever new made-up addresses neither grow the table without end
// nor lift the limit on an address that is being limited.
TEST(UnicastLimiter, TheTableOfAddressesIsBounded) {
  UnicastLimiter limiter;
  const auto victim = address(0);
  EXPECT_EQ(passing(limiter, victim, kStart), UnicastLimiter::kBurst);
  for (std::size_t n = 1; n < UnicastLimiter::kMaxAddresses; ++n) ASSERT_TRUE(limiter.admit(address(n), kStart));
  EXPECT_EQ(limiter.addresses(), UnicastLimiter::kMaxAddresses);

  // Full of addresses answered just now: a new one waits.
  EXPECT_FALSE(limiter.admit(address(5000), kStart));
  EXPECT_EQ(limiter.addresses(), UnicastLimiter::kMaxAddresses);

  // One interval on, the single answers have been paid back and those addresses make room; the
  // victim's burst has not, and it is still limited.
  const auto later = kStart + UnicastLimiter::kInterval;
  for (std::size_t n = 5000; n < 5000 + 2 * UnicastLimiter::kMaxAddresses; ++n) (void)limiter.admit(address(n), later);
  EXPECT_LE(limiter.addresses(), UnicastLimiter::kMaxAddresses);
  EXPECT_EQ(passing(limiter, victim, later), 1U);
}

}  // namespace
}  // namespace tandrel::servers
