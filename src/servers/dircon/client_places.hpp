#pragma once
// Who gets a place among a DirCon server's clients when a new connection arrives.
#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>
#include <variant>

#include "runtime/clock.hpp"

namespace tandrel::servers {

// Sound behaviour: connections beyond this many are closed at accept, unless one of the clients
// has been quiet for this long: the newcomer then takes its place.
inline constexpr std::size_t kMaxClients = 16;
inline constexpr std::chrono::seconds kQuietBeforeReplaced{10};
// Sound behaviour: the places one remote address may hold, so that one busy host cannot keep
// another host's app out. An app that reconnects needs a spare place or two, not more.
inline constexpr std::size_t kMaxClientsPerAddress = 4;

// A place taken: the remote address holding it and when that client last sent a whole frame.
struct HeldPlace {
  std::string_view address;
  runtime::Clock::time_point heard;
};

// The limit a newcomer met.
enum class PlaceLimit { AddressShare, ServerFull };

struct FreePlace {};
// The newcomer takes the place at `index` of the held places.
struct TakePlace {
  std::size_t index = 0;
  PlaceLimit limit = PlaceLimit::ServerFull;
};
struct NoPlace {
  PlaceLimit limit = PlaceLimit::ServerFull;
};
using PlaceChoice = std::variant<FreePlace, TakePlace, NoPlace>;

// The place for a newcomer from `address`, among the places `held` in the order they were taken.
// An address at its share can only take the place of its own quietest client; on a full server a
// newcomer takes a place only from the address holding the most, so nobody loses its last place
// while another address holds several. Either way the client given up is the one that has sent
// nothing for longest, for 10 s at least by `now`, the earliest taken of equally quiet ones.
PlaceChoice choose_place(std::span<const HeldPlace> held, std::string_view address, runtime::Clock::time_point now);

}  // namespace tandrel::servers
