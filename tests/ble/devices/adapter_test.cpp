/*
 * Tests the adapter helpers. init_adapter keeps the first platform adapter in a shared slot,
 * clear_stale_connection drops a peripheral link that is still up, and subscribe_with_retry
 * repeats a failing notification subscription. Each test runs coroutines on a Driven executor
 * whose simulated clock moves only when the test advances it, so pauses and latencies can be
 * measured exactly. The fixture builds two simulated adapters, an empty slot, and factories that
 * hand out a given SimManager and count their calls. A lookup that fails must leave the slot
 * empty, so the next call asks the platform again.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "ble/devices/adapter.hpp"
#include "ble/sim/sim_adapter.hpp"
#include "ble/support/driven.hpp"
#include "ble/support/world.hpp"
#include "support/log_capture.hpp"

namespace tandrel::ble {
namespace {

using namespace std::chrono_literals;
using sim::PeripheralOp;
using sim::SimAdapter;
using sim::SimManager;
using testing::Driven;

using log::Level;
// Captured log targets the tests compare: kBle gets the stale-disconnect and subscribe-retry
// lines, and kAdapter gets the initialization line.
constexpr auto kBle = "tandrel_app_lib::ble";
constexpr auto kAdapter = "tandrel_app_lib::ble::adapter";

struct AdapterFixture : ::testing::Test {
  test::LogCapture& logs = test::LogCapture::fresh();
  Driven driven;
  std::shared_ptr<SimAdapter> first = std::make_shared<SimAdapter>("hci0 (usb)", driven.clock);
  std::shared_ptr<SimAdapter> second = std::make_shared<SimAdapter>("hci1 (uart)", driven.clock);
  AdapterSlot slot = runtime::make_slot<std::shared_ptr<Adapter>>();

  // Every call of the returned factory bumps *created when a counter is given and returns the same
  // manager, so a test can prove the factory ran once however many callers waited.
  ManagerFactory factory_of(std::shared_ptr<SimManager> manager, int* created = nullptr) {
    return [manager, created] {
      if (created) ++*created;
      return manager;
    };
  }
};

TEST_F(AdapterFixture, ConcurrentCallersAskThePlatformOnceAndShareTheAdapter) {
  auto manager = std::make_shared<SimManager>(std::vector{first, second}, driven.clock);
  // With 50 ms of platform latency, both started calls are suspended inside init_adapter at the
  // same time; advancing 60 ms lets the one query finish and both resume with the same handle.
  manager->set_latency(50ms);
  int created = 0;
  const auto factory = factory_of(manager, &created);
  std::shared_ptr<Adapter> a;
  std::shared_ptr<Adapter> b;
  auto call = [&](std::shared_ptr<Adapter>& out) -> runtime::Task<void> {
    auto r = co_await init_adapter(slot, factory);
    if (r) out = *r;
  };
  driven.start(call(a));
  driven.start(call(b));
  driven.advance(60ms);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, first);  // the first of two adapters
  // One query and one factory call show that the second caller waited on the first caller's
  // initialization instead of starting its own.
  EXPECT_EQ(manager->adapter_queries(), 1U);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(logs.messages(Level::Info, kAdapter),
            std::vector<std::string>{R"x(BLE adapter initialized: Ok("hci0 (usb)"))x"});

  // Later calls only clone the cached handle.
  const auto again = driven.run(init_adapter(slot, factory));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, first);
  EXPECT_EQ(manager->adapter_queries(), 1U);

  // A stored adapter serves even where no platform backend could be asked.
  const auto without_backend = driven.run(init_adapter(slot, ManagerFactory{}));
  ASSERT_TRUE(without_backend.has_value());
  EXPECT_EQ(*without_backend, first);
}

TEST_F(AdapterFixture, FailuresLeaveTheSlotEmptyAndTheNextCallAsksAgain) {
  auto none = std::make_shared<SimManager>(std::vector<std::shared_ptr<SimAdapter>>{}, driven.clock);
  // The empty manager reports no adapters; running it twice and counting two queries proves the
  // failure was not stored in the slot.
  for (int i = 0; i < 2; ++i) {
    const auto r = driven.run(init_adapter(slot, factory_of(none)));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "No Bluetooth adapter found");
  }
  EXPECT_EQ(none->adapter_queries(), 2U);

  auto broken = std::make_shared<SimManager>(std::vector{first}, driven.clock);
  // fail_adapters makes the adapter listing itself fail, and the reason reaches the caller wrapped
  // as a BLE error; clearing it with nullopt lets the next call succeed on the still-empty slot.
  broken->fail_adapters("org.bluez not available");
  const auto r = driven.run(init_adapter(slot, factory_of(broken)));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "BLE error: Failed to get adapters: org.bluez not available");

  broken->fail_adapters(std::nullopt);
  const auto recovered = driven.run(init_adapter(slot, factory_of(broken)));
  ASSERT_TRUE(recovered.has_value());
  EXPECT_EQ(*recovered, first);
}

TEST_F(AdapterFixture, AdapterWhoseInformationCannotBeReadIsCachedAllTheSame) {
  // Reading the adapter's information fails, yet init_adapter still returns and keeps the adapter;
  // only the log line changes from Ok(name) to Err(reason).
  first->fail_always(sim::AdapterOp::Info, "no info");
  auto manager = std::make_shared<SimManager>(std::vector{first}, driven.clock);
  const auto r = driven.run(init_adapter(slot, factory_of(manager)));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, first);
  EXPECT_EQ(logs.messages(Level::Info, kAdapter), std::vector<std::string>{"BLE adapter initialized: Err(no info)"});
}

struct StaleCase {
  const char* name;
  bool connected;
  bool query_fails;
  bool disconnect_fails;
  unsigned disconnects;
  std::chrono::milliseconds pause;
};

TEST_F(AdapterFixture, ClearStaleConnectionDisconnectsOnlyAConnectedPeripheral) {
  // Each row sets up a peripheral and gives the expected Info lines and Disconnect calls (always
  // equal) and the clock time spent. A failed connection query counts as not connected: no
  // disconnect and no pause. A connected peripheral is disconnected and then waited on for 500 ms,
  // and the log line and the wait happen even when the disconnect fails.
  const StaleCase cases[] = {
      {"not connected", false, false, false, 0, 0ms},
      {"query fails", true, true, false, 0, 0ms},
      {"connected", true, false, false, 1, 500ms},
      {"disconnect fails", true, false, true, 1, 500ms},
  };
  for (const auto& c : cases) {
    auto p = testing::ftms_trainer(driven.clock);
    if (c.connected) driven.run(p->connect());
    if (c.query_fails) p->fail_next(PeripheralOp::IsConnected, "query failed");
    if (c.disconnect_fails) p->fail_next(PeripheralOp::Disconnect, "busy");
    logs.clear();
    const auto before = driven.clock->now();
    driven.run(clear_stale_connection(*p, *driven.clock));
    EXPECT_EQ(logs.messages(Level::Info, kBle).size(), c.disconnects) << c.name;
    EXPECT_EQ(p->calls(PeripheralOp::Disconnect), c.disconnects) << c.name;
    EXPECT_EQ(driven.elapsed_since(before), c.pause) << c.name;
  }
}

struct SubscribeCase {
  unsigned failures;
  bool succeeds;
  std::chrono::milliseconds pauses;
};

TEST_F(AdapterFixture, SubscribeWithRetryTriesThreeTimesOneSecondApart) {
  // Each failure that is followed by another attempt costs a 1000 ms pause. With 3 attempts, three
  // failures mean three calls and 2000 ms, because no pause follows the final attempt.
  const SubscribeCase cases[] = {{0, true, 0ms}, {1, true, 1000ms}, {2, true, 2000ms}, {3, false, 2000ms}};
  for (const auto& c : cases) {
    auto p = testing::ftms_trainer(driven.clock);
    driven.run(p->connect());
    for (unsigned i = 1; i <= c.failures; ++i) p->fail_next(PeripheralOp::Subscribe, fmt::format("error {}", i));
    const Characteristic ibd{Uuid::from_short(0x2AD2), Uuid::from_short(0x1826)};
    logs.clear();
    const auto before = driven.clock->now();
    const auto r = driven.run(subscribe_with_retry(*p, ibd, 3, *driven.clock));
    std::vector<std::string> warnings;
    // Only failures followed by a retry log "retrying", so three attempts give at most two
    // warnings.
    for (unsigned i = 1; i <= std::min(c.failures, 2U); ++i) {
      warnings.push_back(fmt::format("Subscribe attempt {}/3 failed: error {}, retrying...", i, i));
    }
    EXPECT_EQ(logs.messages(Level::Warn, kBle), warnings) << c.failures;
    EXPECT_EQ(r.has_value(), c.succeeds) << c.failures;
    EXPECT_EQ(p->calls(PeripheralOp::Subscribe), std::min(c.failures + 1, 3U)) << c.failures;
    EXPECT_EQ(driven.elapsed_since(before), c.pauses) << c.failures;
    if (!c.succeeds) {
      EXPECT_EQ(r.error().to_string(), "Notification subscribe failed: Failed after 3 attempts: error 3");
    } else {
      EXPECT_TRUE(p->subscribed(ibd.uuid));
    }
  }
}

TEST_F(AdapterFixture, SubscribeWithOneAttemptDoesNotPause) {
  auto p = testing::ftms_trainer(driven.clock);
  driven.run(p->connect());
  p->fail_next(PeripheralOp::Subscribe, "gatt error");
  const auto before = driven.clock->now();
  // With a single attempt the first failure is final, so the error reports 1 attempt and no clock
  // time passes.
  const auto r = driven.run(subscribe_with_retry(*p, {Uuid::from_short(0x2AD2), {}}, 1, *driven.clock));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "Notification subscribe failed: Failed after 1 attempts: gatt error");
  EXPECT_EQ(driven.elapsed_since(before), 0ms);
}

}  // namespace
}  // namespace tandrel::ble
