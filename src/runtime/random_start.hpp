#pragma once
// Where a wait over several sources starts looking, so that when several are ready at once none
// of them is always preferred.
#include <cstddef>
#include <optional>

namespace tandrel::runtime {

// A uniformly chosen index below `count` (count > 0).
std::size_t random_start(std::size_t count);

// Races sources that are ready already, in random order: calls each probe at most once, starting
// at a randomly chosen one and taking the others in turn, until one reports its source ready (a
// probe takes what it found). The index of that probe, or nullopt when none was ready; the caller
// then waits on all of them.
template <class... Probes>
std::optional<std::size_t> first_ready(Probes&&... probes) {
  constexpr std::size_t kCount = sizeof...(Probes);
  const std::size_t start = random_start(kCount);
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < kCount && !found; ++i) {
    const std::size_t turn = (start + i) % kCount;
    std::size_t index = 0;
    ((index++ == turn && probes() ? (void)(found = turn) : (void)0), ...);
  }
  return found;
}

}  // namespace tandrel::runtime
