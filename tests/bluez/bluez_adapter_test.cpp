// The BlueZ backend's adapter against the fake bluetoothd: adapters, listing, discovery shared by
// overlapping scans, adapter events, and bluetoothd going away and coming back.
#include <algorithm>

#include <gtest/gtest.h>

#include "ble/devices/adapter.hpp"
#include "commands/device_scan.hpp"
#include "state/app_state.hpp"
#include "bluez/support/bluez_rig.hpp"

namespace tandrel::test {
namespace {

using namespace std::chrono_literals;
using ble::CentralEvent;

// Builds the id the backend reports for a colon-separated address, so event and listing ids can be
// compared with it.
ble::PeripheralId id_of(const std::string& address) { return ble::PeripheralId{*ble::parse_bdaddr(address)}; }

class BluezAdapter : public ::testing::Test, public BluezRig {
 protected:
  // The rig's constructor skips the adapter and backend when the fake did not start, so every test
  // stops here with the fake's reason before touching `backend`.
  void SetUp() override { ASSERT_TRUE(fake.started()) << fake.started().error(); }

  // The next event of `stream` that is not a discovery.
  static std::optional<CentralEvent> next_change(ble::EventStream& stream) {
    std::optional<CentralEvent> event;
    // Drains queued discoveries and stops at the first other event. If the limit passes, the last
    // try_recv came back empty, so the result is nullopt and the caller's assertion fails.
    eventually([&] {
      while ((event = stream.try_recv())) {
        if (event->kind != CentralEvent::Kind::DeviceDiscovered) return true;
      }
      return false;
    });
    return event;
  }
};

TEST_F(BluezAdapter, ListsThePoweredAdapterAndTheDevicesItKnows) {
  add_square();
  fake.add_device("hci0", "C0:FF:EE:00:00:09", "", {});
  auto adapter = this->adapter();
  // The alias after the address is the one the fake gives every adapter it adds.
  EXPECT_EQ(run(adapter->adapter_info()), ble::CentralResult<std::string>("hci0 (00:01:02:03:04:05, tandrel-test)"));

  auto listed = run(adapter->peripherals());
  ASSERT_TRUE(listed) << listed.error();
  // The later-added C0 device is expected first, so the listing order is not the order in which
  // devices were added.
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(ble::to_string((*listed)[0]->id()), "BDAddr(C0:FF:EE:00:00:09)");
  EXPECT_EQ(ble::to_string((*listed)[1]->id()), "BDAddr(E1:17:5A:00:00:01)");
  auto nameless = run((*listed)[0]->properties());
  // Both levels must hold: the call succeeded and the device still had properties.
  ASSERT_TRUE(nameless && *nameless);
  EXPECT_EQ((*nameless)->local_name, std::nullopt);
  auto square = run((*listed)[1]->properties());
  ASSERT_TRUE(square && *square);
  EXPECT_EQ((*square)->local_name, std::optional<std::string>("SQUARE 0001"));
  EXPECT_EQ((*square)->services, std::vector{*ble::Uuid::parse(kSquareService)});

  EXPECT_EQ(run((*listed)[1]->is_connected()), ble::CentralResult<bool>(false));

  // A device that BlueZ forgets after the listing has no properties; that is no failure.
  fake.remove_device("/org/bluez/hci0/dev_C0_FF_EE_00_00_09");
  // The backend learns of the removal only after the fake's signal arrives, so the check is polled
  // instead of made once.
  EXPECT_TRUE(eventually([&] {
    auto properties = run((*listed)[0]->properties());
    return properties && !*properties;
  }));
}

TEST_F(BluezAdapter, NoAdapterWhenPoweredOffAndAnErrorWhenBluetoothdIsNotRunning) {
  // A powered-off adapter is not offered at all, which init_adapter reports as no adapter rather
  // than as a bus error.
  fake.set_powered("hci0", false);
  auto slot = runtime::make_slot<std::shared_ptr<ble::Adapter>>();
  auto manager = backend->manager();
  auto off = run(ble::init_adapter(slot, [manager] { return manager; }));
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().to_string(), "No Bluetooth adapter found");

  fake.stop_bluetoothd();
  // Same slot and factory as before; only the daemon's absence differs, and its text comes wrapped
  // in the adapter-listing failure.
  auto absent = run(ble::init_adapter(slot, [manager] { return manager; }));
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().to_string(), "BLE error: Failed to get adapters: bluetoothd is not running");
}

TEST_F(BluezAdapter, ScanCommandListsTheTrainerThatDiscoveryFinds) {
  auto manager = backend->manager();
  // Makes scan_devices reach the fake-backed manager. It is cleared again before the result is
  // checked.
  ble::set_platform_manager_factory([manager] { return manager; });
  auto slot = runtime::make_slot<std::shared_ptr<ble::Adapter>>();
  auto scanned = start(commands::scan_devices(slot, clock));
  // Devices are added only once discovery runs, so the scan must find them while it is under way.
  ASSERT_TRUE(eventually([&] { return fake.flag(hci0, "org.bluez.Adapter1", "Discovering"); }));

  // Found while the scan runs: a trainer and a device that is none.
  add_trainer();
  fake.add_device("hci0", "C0:FF:EE:00:00:09", "Phone", {"0000180f-0000-1000-8000-00805f9b34fb"});
  // The scan waits on the driven clock; once it sleeps, moving the clock 4s lets that wait run out
  // and the command finishes.
  ASSERT_TRUE(eventually([&] { return clock->sleepers() > 0; }));
  clock->advance(4s);
  ASSERT_EQ(scanned.wait_for(kLimit), std::future_status::ready);
  auto result = scanned.get();
  ble::set_platform_manager_factory({});
  ASSERT_TRUE(result) << result.error();
  // The phone advertises no trainer service and is left out; the trainer is reported under the
  // FTMS protocol.
  EXPECT_EQ(result->dump(),
            R"j({"devices":[{"name":"KICKR CORE 0002","address":"BDAddr(F7:35:00:00:00:02)","protocol":"ftms"}]})j");
  EXPECT_FALSE(fake.flag(hci0, "org.bluez.Adapter1", "Discovering"));
}

TEST_F(BluezAdapter, OverlappingScansShareOneDiscoveryThatTheLastStopEnds) {
  auto adapter = this->adapter();
  // A stop with nothing started must not go below zero, or the next start would leave discovery
  // off.
  EXPECT_TRUE(run(adapter->stop_scan())) << "a stop without a start does nothing";
  EXPECT_EQ(fake.calls(hci0, "StopDiscovery"), 0u);

  // The controller task and the trainer loop scan at once; a scan command comes and goes.
  ASSERT_TRUE(run(adapter->start_scan()));
  ASSERT_TRUE(run(adapter->start_scan()));
  ASSERT_TRUE(run(adapter->start_scan()));
  ASSERT_TRUE(run(adapter->stop_scan()));
  ASSERT_TRUE(run(adapter->stop_scan()));
  EXPECT_TRUE(fake.flag(hci0, "org.bluez.Adapter1", "Discovering"));
  EXPECT_EQ(fake.calls(hci0, "StartDiscovery"), 1u);
  EXPECT_EQ(fake.calls(hci0, "StopDiscovery"), 0u);

  // The third stop matches the last start and is the only one that reaches BlueZ.
  ASSERT_TRUE(run(adapter->stop_scan()));
  EXPECT_FALSE(fake.flag(hci0, "org.bluez.Adapter1", "Discovering"));
  EXPECT_EQ(fake.calls(hci0, "StopDiscovery"), 1u);

  // A failed start is not counted, and carries BlueZ's text.
  fake.fail_next(hci0, "StartDiscovery", "org.bluez.Error.NotReady", "Resource Not Ready");
  // If the failed start had been counted, the single start and stop that follow would leave
  // discovery running.
  EXPECT_EQ(run(adapter->start_scan()), ble::CentralResult<>(std::unexpected("Resource Not Ready")));
  ASSERT_TRUE(run(adapter->start_scan()));
  ASSERT_TRUE(run(adapter->stop_scan()));
  EXPECT_FALSE(fake.flag(hci0, "org.bluez.Adapter1", "Discovering"));
}

TEST_F(BluezAdapter, ConnectedTurningFalseAndAConnectedDeviceRemovedAreDisconnectEvents) {
  const auto square = add_square();
  const auto trainer = add_trainer();
  auto adapter = this->adapter();
  auto events = run(adapter->events());
  ASSERT_TRUE(events);
  auto square_peripheral = peripheral(*adapter, kSquareAddress);
  auto trainer_peripheral = peripheral(*adapter, kTrainerAddress);
  ASSERT_TRUE(run(square_peripheral->connect()));
  ASSERT_TRUE(run(trainer_peripheral->connect()));
  // next_change skips discoveries, so these are the two connects in whatever order they arrive.
  EXPECT_EQ(next_change(*events)->kind, CentralEvent::Kind::DeviceConnected);
  EXPECT_EQ(next_change(*events)->kind, CentralEvent::Kind::DeviceConnected);

  // Connected turning false on a connected device is reported as a disconnect.
  fake.drop_link(square.device);
  auto dropped = next_change(*events);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->kind, CentralEvent::Kind::DeviceDisconnected);
  EXPECT_EQ(dropped->id, id_of(kSquareAddress));

  // Removing a device that is still connected also counts as a disconnect.
  fake.remove_device(trainer.device);
  auto removed = next_change(*events);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->kind, CentralEvent::Kind::DeviceDisconnected);
  EXPECT_EQ(removed->id, id_of(kTrainerAddress));
  // The square, already down, is forgotten without a second event.
  fake.remove_device(square.device);
  // The new device's discovery acts as a marker: any event for the square's removal would have
  // come before it, so an empty queue afterwards proves there was none.
  fake.add_device("hci0", "C0:FF:EE:00:00:09", "after", {});
  ASSERT_TRUE(eventually([&] {
    auto e = events->try_recv();
    return e && e->kind == CentralEvent::Kind::DeviceDiscovered;
  }));
  EXPECT_FALSE(events->try_recv());
}

TEST_F(BluezAdapter, TheCachedAdapterServesAgainWhenBluetoothdComesBackWithAnotherAdapter) {
  const auto square = add_square();
  auto adapter = this->adapter();
  auto events = run(adapter->events());
  ASSERT_TRUE(events);
  auto peripheral = this->peripheral(*adapter, kSquareAddress);
  ASSERT_TRUE(run(peripheral->connect()));
  EXPECT_EQ(next_change(*events)->kind, CentralEvent::Kind::DeviceConnected);
  ASSERT_TRUE(run(peripheral->discover_services()));
  ASSERT_TRUE(run(peripheral->subscribe(peripheral->characteristics().front())));
  auto stream = run(peripheral->notifications());
  ASSERT_TRUE(stream);
  // This scan stays outstanding across the restart, which is why discovery must resume on the new
  // adapter.
  ASSERT_TRUE(run(adapter->start_scan()));  // the trainer loop scans across the restart

  fake.stop_bluetoothd();
  auto gone = next_change(*events);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->kind, CentralEvent::Kind::DeviceDisconnected);
  EXPECT_EQ(gone->id, id_of(kSquareAddress));
  // Awaited with start rather than run, so the driven clock stays where it is; the stream ends
  // with nullopt once its link is gone.
  auto ended = start(stream->recv());
  ASSERT_EQ(ended.wait_for(kLimit), std::future_status::ready);
  EXPECT_EQ(ended.get(), std::nullopt);
  EXPECT_EQ(run(adapter->peripherals()).error(), "bluetoothd is not running");
  // Discovered characteristics are dropped with the link, so they must be found again after a
  // reconnect.
  EXPECT_TRUE(peripheral->characteristics().empty());

  // Back, with the dongle replaced: hci1 instead of hci0.
  ASSERT_TRUE(fake.start_bluetoothd());
  const auto hci1 = fake.add_adapter("hci1");
  const auto again = add_square("hci1");
  // Exactly one start on hci1: the one scan still outstanding is replayed there, not every start
  // made so far.
  EXPECT_TRUE(eventually([&] { return fake.calls(hci1, "StartDiscovery") == 1; })) << "discovery resumes";
  auto info = run(adapter->adapter_info());
  ASSERT_TRUE(info) << info.error();
  EXPECT_TRUE(info->starts_with("hci1 (")) << *info;
  // The handle keeps its address, not an object path, so it connects to the device on hci1.
  ASSERT_TRUE(run(peripheral->connect())) << "the same handle finds the device on the new adapter";
  EXPECT_TRUE(fake.flag(again.device, "org.bluez.Device1", "Connected"));
  ASSERT_TRUE(run(adapter->stop_scan()));
  // The final stop ends the replayed discovery on the new adapter.
  EXPECT_EQ(fake.calls(hci1, "StopDiscovery"), 1u);
}

}  // namespace
}  // namespace tandrel::test
