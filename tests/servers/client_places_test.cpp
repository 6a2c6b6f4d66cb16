#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "servers/dircon/client_places.hpp"

namespace tandrel::servers {
namespace {

using namespace std::chrono_literals;

// Places taken by one address, in the order they were taken, each by how long it has been quiet.
struct Holder {
  std::string address;
  std::vector<double> quiet_seconds;
};

// Sixteen hosts holding one place each, quiet as listed.
std::vector<Holder> one_each(const std::vector<double>& quiet_seconds) {
  std::vector<Holder> holders;
  for (std::size_t i = 0; i < quiet_seconds.size(); ++i) {
    holders.push_back({fmt::format("10.0.1.{}", i + 1), {quiet_seconds[i]}});
  }
  return holders;
}

std::string describe(const PlaceChoice& choice) {
  const auto limit = [](PlaceLimit l) { return l == PlaceLimit::AddressShare ? "share" : "full"; };
  if (std::holds_alternative<FreePlace>(choice)) return "free";
  if (const auto* take = std::get_if<TakePlace>(&choice))
    return fmt::format("take {} ({})", take->index, limit(take->limit));
  return fmt::format("none ({})", limit(std::get<NoPlace>(choice).limit));
}

// Sound behaviour: one remote address holds at most 4 of the 16 places, and a full server never
// takes another address's last place while one address holds several.
TEST(ClientPlaces, AnAddressKeepsToItsShareAndAFullServerTakesOnlyFromTheAddressHoldingTheMost) {
  struct Case {
    const char* name;
    std::vector<Holder> held;
    std::string newcomer;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"a first connection", {}, "A", "free"},
      {"an address under its share", {{"A", {1, 1, 1}}, {"B", {60}}}, "A", "free"},
      {"an address at its share whose own keep talking, however quiet another host",
       {{"A", {9.9, 1, 1, 1}}, {"B", {60}}},
       "A",
       "none (share)"},
      {"an address at its share gives up its own quietest",
       {{"A", {5, 12}}, {"B", {60}}, {"A", {30, 11}}},
       "A",
       "take 3 (share)"},
      {"10 s is quiet enough, and of equally quiet ones the earliest taken goes",
       {{"A", {9.999, 10, 10, 1}}},
       "A",
       "take 1 (share)"},
      {"at its share on a full server, its own place goes before a quieter one of another host",
       [] {
         auto held = one_each(std::vector<double>(12, 600));
         held.insert(held.begin(), Holder{"A", {1, 1, 1, 12}});
         return held;
       }(),
       "A", "take 3 (share)"},
      {"full: the address holding the most gives its quietest; the last places of others are spared",
       {{"A", {1, 1, 1, 1}}, {"B", {2, 30, 2, 2}}, {"C", {3, 3, 3}}, {"D", {50, 50, 50}}, {"E", {600}}, {"F", {600}}},
       "G",
       "take 5 (full)"},
      {"full: the address holding the most keeps talking, so nobody gives way",
       {{"A", {1, 1, 1, 1}}, {"B", {60, 60, 60}}, {"C", {60, 60, 60}}, {"D", {60, 60, 60}}, {"E", {60, 60, 60}}},
       "F",
       "none (full)"},
      {"full: of two addresses holding the most, the quietest of either goes, whoever comes",
       {{"A", {20, 1, 1}}, {"B", {40, 1, 1}}, {"C", {1, 1, 1}}, {"D", {1, 1, 1}}, {"E", {1, 1, 1}}, {"F", {600}}},
       "A",
       "take 3 (full)"},
      {"full with one place each: the quietest of all, the earliest taken of equally quiet ones",
       one_each({12, 15, 15, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 14}), "B", "take 1 (full)"},
      {"full with one place each, nobody quiet for 10 s", one_each(std::vector<double>(16, 9.9)), "10.0.1.1",
       "none (full)"},
  };
  const runtime::Clock::time_point now{1h};
  for (const auto& c : cases) {
    std::vector<HeldPlace> held;
    for (const auto& holder : c.held) {
      for (const double quiet : holder.quiet_seconds) {
        held.push_back({holder.address, now - std::chrono::duration_cast<runtime::Clock::duration>(
                                                  std::chrono::duration<double>(quiet))});
      }
    }
    EXPECT_EQ(describe(choose_place(held, c.newcomer, now)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tandrel::servers
