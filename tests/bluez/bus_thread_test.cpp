// The bus thread's hand-over: work runs on the thread, and once the thread has stopped run_sync
// answers false instead of waiting for work that will never run.
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "ble/bluez/bus_thread.hpp"

namespace tandrel::ble::bluez {
namespace {

// A bound for a wait that should end at once; reached only when run_sync hangs.
constexpr auto kHangLimit = std::chrono::seconds(20);

TEST(BusThread, RunSyncRunsWorkOnTheThreadAndAnswersFalseOnceItHasStopped) {
  // Shared with the caller's thread below, which outlives the test if run_sync hangs.
  auto bus = std::make_shared<BusThread>();
  bool on_thread = false;
  EXPECT_TRUE(bus->run_sync([&] { on_thread = bus->on_thread(); }));
  EXPECT_TRUE(on_thread);

  bus->stop();
  auto ran = std::make_shared<bool>(false);
  std::promise<bool> answer;
  auto answered = answer.get_future();
  std::thread caller([bus, ran, answer = std::move(answer)]() mutable {
    answer.set_value(bus->run_sync([ran] { *ran = true; }));
  });
  if (answered.wait_for(kHangLimit) != std::future_status::ready) {
    caller.detach();
    FAIL() << "run_sync still waits";
  }
  caller.join();
  EXPECT_FALSE(answered.get());
  EXPECT_FALSE(*ran);
}

}  // namespace
}  // namespace tandrel::ble::bluez
