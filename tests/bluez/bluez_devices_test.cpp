// The device code over the BlueZ backend and the fake bluetoothd: the FTMS trainer's connection
// and writes, button notifications into the controller task, telemetry into the trainer link
// loop, lost links, BlueZ's error texts, scans that end on every road, and the disconnect on the
// way out.
#include <algorithm>

#include <gtest/gtest.h>

#include "ble/devices/elite_square.hpp"
#include "ble/devices/trainer.hpp"
#include "ble/devices/trainer_link.hpp"
#include "ble/support/channels.hpp"
#include "commands/device_trainer_connection.hpp"
#include "support/log_capture.hpp"
#include "runtime/spawn.hpp"
#include "state/app_state.hpp"
#include "bluez/support/bluez_rig.hpp"

namespace tandrel::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

constexpr auto kCharacteristic = "org.bluez.GattCharacteristic1";
constexpr auto kDevice = "org.bluez.Device1";
constexpr auto kAdapter = "org.bluez.Adapter1";

bool contains(const Strings& all, const std::string& one) {
  return std::find(all.begin(), all.end(), one) != all.end();
}

class BluezDevices : public ::testing::Test, public BluezRig {
 protected:
  void SetUp() override { ASSERT_TRUE(fake.started()) << fake.started().error(); }
  void TearDown() override {
    token.cancel();
    backend.reset();
  }

  // Reports of `device` so far, kept across calls.
  const Strings& statuses(const std::string& device) {
    auto more = bridge.statuses(device);
    auto& seen = seen_[device];
    seen.insert(seen.end(), more.begin(), more.end());
    return seen;
  }

  std::shared_ptr<ble::Trainer> connect_trainer(const std::shared_ptr<ble::Peripheral>& peripheral) {
    auto connected = run(ble::connect_trainer_ble(peripheral, "ftms", 75.0F, clock));
    if (!connected) throw std::runtime_error(connected.error().to_string());
    return std::make_shared<ble::Trainer>(std::move(*connected));
  }

  // Waits for `task` without moving the clock (run() moves it while a task of the road sleeps).
  template <class T>
  T now(runtime::Task<T> task) {
    auto result = start(std::move(task));
    if (result.wait_for(kLimit) != std::future_status::ready) throw std::runtime_error("the task did not finish");
    return result.get();
  }

  // bluetoothd goes away while a road's scan waits for its next poll, which then fails to list the
  // adapter's devices.
  void fail_the_next_poll(ble::Adapter& adapter) {
    ASSERT_TRUE(eventually([&] { return fake.flag(hci0, kAdapter, "Discovering") && clock->sleepers() > 0; }));
    fake.stop_bluetoothd();
    ASSERT_TRUE(eventually([&] { return !now(adapter.peripherals()); }));
    clock->advance(1s);
  }

  // bluetoothd comes back with hci0. A discovery start left unmatched would resume on it and
  // run on after a scan of our own has ended.
  void expect_no_discovery_left(ble::Adapter& adapter) {
    ASSERT_TRUE(fake.start_bluetoothd());
    hci0 = fake.add_adapter("hci0");
    ASSERT_TRUE(eventually([&] { return now(adapter.peripherals()).has_value(); }));
    ASSERT_TRUE(now(adapter.start_scan()));
    ASSERT_TRUE(now(adapter.stop_scan()));
    EXPECT_EQ(fake.calls(hci0, "StartDiscovery"), 1u);
    EXPECT_EQ(fake.calls(hci0, "StopDiscovery"), 1u);
    EXPECT_FALSE(fake.flag(hci0, kAdapter, "Discovering"));
  }

  test::LogCapture& logs = test::LogCapture::fresh();
  ble::testing::BridgeTap bridge;
  runtime::CancellationToken token;
  std::map<std::string, Strings> seen_;
};

TEST_F(BluezDevices, FtmsTrainerConnectsSubscribesAndItsControlPointWritesAreAnswered) {
  const auto trainer = add_trainer();
  auto adapter = this->adapter();
  auto connected = connect_trainer(peripheral(*adapter, kTrainerAddress));
  EXPECT_EQ(fake.calls(trainer.device, "Connect"), 1u);
  EXPECT_TRUE(fake.flag(trainer.indoor_bike_data, kCharacteristic, "Notifying"));
  EXPECT_TRUE(fake.flag(trainer.control_point, kCharacteristic, "Notifying"));
  EXPECT_EQ(fake.writes(trainer.control_point), std::vector<Bytes>{{0x00}}) << "Request Control";

  ASSERT_TRUE(run(connected->set_target_power(250)));
  EXPECT_EQ(fake.writes(trainer.control_point).back(), (Bytes{0x05, 0xFA, 0x00}));
  EXPECT_EQ(connected->last_target_power(), std::optional<std::uint16_t>(250));

  // BlueZ has no call for connection parameters: the request fails, and only a debug line says so.
  const auto debug = logs.messages(log::Level::Debug, "tandrel_app_lib::ble::trainer");
  EXPECT_TRUE(contains(debug,
                       "Connection parameter request not supported: BlueZ has no request for connection "
                       "parameters; the link keeps those the kernel chose"));

  // A failing write carries BlueZ's own text.
  fake.fail_next(trainer.control_point, "WriteValue", "org.bluez.Error.Failed", "Operation failed with ATT error: 0x80",
                 2);
  auto failed = run(connected->set_target_power(260));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Write failed: Set target power: Operation failed with ATT error: 0x80");
}

TEST_F(BluezDevices, ConnectFailureCarriesBlueZsText) {
  const auto square = add_square();
  auto adapter = this->adapter();
  fake.fail_next(square.device, "Connect", "org.bluez.Error.Failed", "le-connection-abort-by-local");
  EXPECT_EQ(run(peripheral(*adapter, kSquareAddress)->connect()),
            ble::CentralResult<>(std::unexpected("le-connection-abort-by-local")));
  EXPECT_FALSE(fake.flag(square.device, kDevice, "Connected"));
}

TEST_F(BluezDevices, ButtonNotificationsReachTheControllerTaskAndALostLinkIsReconnected) {
  const auto square = add_square();
  runtime::spawn(
      rt.executor(),
      ble::square_task(ble::SquareTaskArgs{
          adapter(), {{"00000001", "gear_up"}}, bridge.tx.action_tx, bridge.tx.status_tx, token, clock, {}, {}}));
  ASSERT_TRUE(eventually([&] { return contains(statuses("square"), "connected"); }));

  // Pressed: the same report until the task's stream is open delivers one action.
  Strings actions;
  ASSERT_TRUE(eventually([&] {
    fake.notify(square.buttons, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});
    for (auto& a : bridge.actions()) actions.push_back(std::move(a));
    return !actions.empty();
  }));
  fake.notify(square.buttons, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  ASSERT_TRUE(eventually([&] {
    for (auto& a : bridge.actions()) actions.push_back(std::move(a));
    return actions.size() >= 2;
  }));
  EXPECT_EQ(actions, (Strings{"gear_up", "release"}));

  // The controller is switched off: its adapter event (or the end of its stream) ends the cycle.
  fake.drop_link(square.device);
  ASSERT_TRUE(eventually([&] { return contains(statuses("square"), "reconnecting"); }));
  ASSERT_TRUE(eventually([&] { return clock->sleepers() > 0; }));
  clock->advance(5s);
  ASSERT_TRUE(eventually([&] {
    const auto& all = statuses("square");
    return std::count(all.begin(), all.end(), "connected") == 2;
  }));
  EXPECT_EQ(fake.calls(square.device, "Connect"), 2u);

  token.cancel();
  EXPECT_TRUE(eventually([&] { return !fake.flag(square.device, kDevice, "Connected"); }));
  EXPECT_TRUE(eventually([&] { return statuses("square").back() == "disconnected"; }));
}

TEST_F(BluezDevices, TrainerNotificationsBecomeTelemetryAndALostLinkIsReconnected) {
  const auto trainer = add_trainer();
  auto adapter = this->adapter();
  auto peripheral = this->peripheral(*adapter, kTrainerAddress);
  auto slot = runtime::make_slot<std::shared_ptr<ble::Trainer>>();
  {
    auto guard = run(slot->lock());
    guard.put(connect_trainer(peripheral));
  }
  runtime::spawn(rt.executor(), ble::trainer_link_loop(ble::TrainerLinkArgs{ble::to_string(peripheral->id()),
                                                                            "ftms",
                                                                            adapter,
                                                                            slot,
                                                                            bridge.tx.telemetry_tx,
                                                                            bridge.tx.status_tx,
                                                                            bridge.tx.action_tx,
                                                                            token,
                                                                            75.0F,
                                                                            clock,
                                                                            {}}));

  // Indoor Bike Data: 30.00 km/h, 90 rpm, 200 W.
  std::vector<ble::TelemetrySample> samples;
  ASSERT_TRUE(eventually([&] {
    fake.notify(trainer.indoor_bike_data, {0x44, 0x00, 0xB8, 0x0B, 0xB4, 0x00, 0xC8, 0x00});
    for (const auto& s : bridge.samples()) samples.push_back(s);
    return !samples.empty();
  }));
  EXPECT_EQ(samples.front(), (ble::TelemetrySample{30.0F, 200, 90, std::nullopt}));

  fake.drop_link(trainer.device);
  ASSERT_TRUE(eventually([&] { return contains(statuses("trainer"), "reconnecting"); }));
  ASSERT_TRUE(eventually([&] {
    clock->advance(100ms);
    return contains(statuses("trainer"), "connected");
  }));
  EXPECT_EQ(fake.calls(trainer.device, "Connect"), 2u);
  EXPECT_FALSE(fake.flag(hci0, "org.bluez.Adapter1", "Discovering")) << "the reconnect scan has ended";
  EXPECT_TRUE(eventually([&] { return contains(bridge.actions(), "_resync"); }));
}

// Sound behaviour: a listing that fails while the controller task's scan polls ends the cycle,
// and the scan with it.
TEST_F(BluezDevices, TheControllerTaskStopsItsScanWhenAPollCannotList) {
  auto adapter = this->adapter();
  runtime::spawn(rt.executor(), ble::square_task(ble::SquareTaskArgs{adapter, {}, bridge.tx.action_tx,
                                                                     bridge.tx.status_tx, token, clock, {}, {}}));
  fail_the_next_poll(*adapter);
  ASSERT_TRUE(eventually([&] { return contains(statuses("square"), "reconnecting"); }));
  expect_no_discovery_left(*adapter);
}

// Sound behaviour: a listing that fails while the trainer connection's scan polls rejects the
// connection, and stops the scan.
TEST_F(BluezDevices, TheTrainerConnectionStopsItsScanWhenAPollCannotList) {
  struct QuietWindows final : state::AppHandle {
    std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
  } windows;
  auto adapter = this->adapter();
  auto adapter_slot = runtime::make_slot<std::shared_ptr<ble::Adapter>>();
  now([](ble::AdapterSlot slot, std::shared_ptr<ble::Adapter> a) -> runtime::Task<void> {
    auto held = co_await slot->lock();
    held.put(std::move(a));
  }(adapter_slot, adapter));
  const commands::TrainerConnectionStates states{state::make_app_state(config::AppConfig{}), adapter_slot, bridge.tx,
                                                 runtime::make_slot<std::shared_ptr<ble::Trainer>>(), {}};
  auto connecting = start(commands::connect_trainer(std::string("BDAddr(") + kTrainerAddress + ")", "ftms", windows,
                                                    states, clock));
  fail_the_next_poll(*adapter);
  ASSERT_EQ(connecting.wait_for(kLimit), std::future_status::ready);
  EXPECT_EQ(connecting.get(), (std::expected<void, std::string>(std::unexpected("Get peripherals: bluetoothd is "
                                                                                "not running"))));
  expect_no_discovery_left(*adapter);
}

TEST_F(BluezDevices, OnTheWayOutTheDevicesThisProgramConnectedAreDisconnected) {
  const auto square = add_square();
  const auto trainer = add_trainer();
  auto adapter = this->adapter();
  ASSERT_TRUE(run(peripheral(*adapter, kSquareAddress)->connect()));
  fake.connect_as_other_client(trainer.device);
  ASSERT_TRUE(eventually([&] { return run(peripheral(*adapter, kTrainerAddress)->is_connected()).value_or(false); }));

  backend->disconnect_connected(1s);
  EXPECT_EQ(fake.calls(square.device, "Disconnect"), 1u);
  EXPECT_FALSE(fake.flag(square.device, kDevice, "Connected"));
  EXPECT_EQ(fake.calls(trainer.device, "Disconnect"), 0u) << "another program's link stays";
  EXPECT_TRUE(fake.flag(trainer.device, kDevice, "Connected"));

  // Nothing of ours is connected any more: the next way out asks nothing.
  backend->disconnect_connected(1s);
  EXPECT_EQ(fake.calls(square.device, "Disconnect"), 1u);
}

}  // namespace
}  // namespace tandrel::test
