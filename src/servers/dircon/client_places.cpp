/*
 * Decides whether a newcomer gets a free place, takes over a quiet client's place or is refused.
 * held_by counts one address's places, and take_quietest picks, among the places a rule lets go,
 * the one silent longest.
 */
#include "servers/dircon/client_places.hpp"

#include <algorithm>
#include <optional>

namespace tandrel::servers {

namespace {

std::size_t held_by(std::span<const HeldPlace> held, std::string_view address) {
  return static_cast<std::size_t>(std::ranges::count(held, address, &HeldPlace::address));
}

// The place of the quietest client that `may_go` lets go, when it has been quiet long enough.
PlaceChoice take_quietest(std::span<const HeldPlace> held, runtime::Clock::time_point now, PlaceLimit limit,
                          auto may_go) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < held.size(); ++i) {
    // Places heard from within the last 10 s are never candidates, whatever the rule.
    if (!may_go(held[i]) || now - held[i].heard < kQuietBeforeReplaced) continue;
    // Strict < keeps the earliest index among equally quiet places.
    if (!found || held[i].heard < held[*found].heard) found = i;
  }
  if (found) return TakePlace{*found, limit};
  return NoPlace{limit};
}

}  // namespace

PlaceChoice choose_place(std::span<const HeldPlace> held, std::string_view address, runtime::Clock::time_point now) {
  // Checked before the server limit, so an address at 4 places is refused a fifth even while
  // places are free.
  if (held_by(held, address) >= kMaxClientsPerAddress) {
    return take_quietest(held, now, PlaceLimit::AddressShare,
                         [&](const HeldPlace& place) { return place.address == address; });
  }
  if (held.size() < kMaxClients) return FreePlace{};
  std::size_t most = 0;
  for (const auto& place : held) most = std::max(most, held_by(held, place.address));
  return take_quietest(held, now, PlaceLimit::ServerFull,
                       [&](const HeldPlace& place) { return held_by(held, place.address) == most; });
}

}  // namespace tandrel::servers
