/*
 * Each thread seeds its own engine once from std::random_device, so concurrent callers share no
 * engine state.
 */
#include "runtime/random_start.hpp"

#include <random>

namespace tandrel::runtime {

std::size_t random_start(std::size_t count) {
  thread_local std::minstd_rand engine(std::random_device{}());
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(engine);
}

}  // namespace tandrel::runtime
