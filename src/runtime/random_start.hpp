#pragma once
// Where a wait over several sources starts looking, so that when several are ready at once none
// of them is always preferred.
#include <cstddef>

namespace tandrel::runtime {

// A uniformly chosen index below `count` (count > 0).
std::size_t random_start(std::size_t count);

}  // namespace tandrel::runtime
