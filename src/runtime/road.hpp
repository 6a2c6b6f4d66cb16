#pragma once
// The main road's executor.
//
// A button press travels from the controller task through the bridge loop to the trainer write.
// Spread over the pool, each of those hand-overs may land on a sleeping worker, and waking one
// costs far more than the work itself. Started on the road, the three run on one thread that
// only they use: each hop is a resumption, and only the press coming in from the Bluetooth stack
// wakes it. Everything else stays on the pool.
#include <asio/any_io_executor.hpp>

namespace tandrel::runtime {

// The road of the runtime whose pool `executor` belongs to (strand or not). An executor of any
// other context (a test's single-threaded context, a server's own context) is its own road, so a
// deterministic schedule stays on its one thread.
asio::any_io_executor road_executor(const asio::any_io_executor& executor);

}  // namespace tandrel::runtime
