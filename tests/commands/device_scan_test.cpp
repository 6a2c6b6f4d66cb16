/*
 * Runs scan_devices and warm_scan against a simulated adapter from DeviceRig, whose driven clock
 * carries the scan window. ScanTest adds advertiser, which builds a peripheral from a last address
 * byte, a name and a list of services, with no characteristics. A scan lists trainers in the
 * adapter's known order and then those heard while scanning. Failures come back as error strings
 * prefixed with the step that failed.
 */
#include <gtest/gtest.h>

#include "ble/devices/adapter.hpp"
#include "ble/gatt_uuids.hpp"
#include "commands/device_scan.hpp"
#include "commands/support/device_rig.hpp"

namespace tandrel::commands {
namespace {

using namespace std::chrono_literals;
using ble::sim::AdapterOp;
using log::Level;
using testing::Strings;

constexpr auto kTarget = "tandrel_app_lib::commands::device";

struct ScanTest : ::testing::Test, testing::DeviceRig {
  std::shared_ptr<ble::sim::SimPeripheral> advertiser(std::uint8_t last, std::optional<std::string> name,
                                                      std::vector<ble::Uuid> services) {
    return std::make_shared<ble::sim::SimPeripheral>(ble::testing::peripheral_id(last),
                                                     ble::PeripheralProperties{std::move(name), std::move(services)},
                                                     std::vector<ble::sim::SimCharacteristic>{}, driven.clock);
  }
};

TEST_F(ScanTest, ListsTheTrainersTheAdapterKnowsWithTheirProtocolInTheAdaptersOrder) {
  install_adapter();
  auto unreadable = advertiser(0x31, "KICKR gone", {ble::kFtmsServiceUuid});
  // Its properties can never be read, so the scan leaves it out rather than failing.
  unreadable->fail_always(ble::sim::PeripheralOp::Properties, "Device vanished");
  adapter->add_known(advertiser(0x30, "Zwift Hub", {ble::kZwiftServiceUuid}));
  adapter->add_known(unreadable);
  adapter->add_known(square);
  adapter->add_known(advertiser(0x32, "Both", {ble::kZwiftServiceUuid, ble::kFtmsServiceUuid}));
  adapter->add_known(advertiser(0x33, std::nullopt, {ble::kFtmsServiceUuid}));
  adapter->add_known(advertiser(0x34, "", {ble::kFtmsServiceUuid}));
  adapter->add_advertiser(ftms, 3s);  // heard during the four seconds

  const auto result = driven.run(scan_devices(adapter_slot, driven.clock));
  ASSERT_TRUE(result.has_value()) << result.error();
  // Entries follow add_known order, with the heard ftms peripheral last; the unreadable peripheral
  // and square are absent. A peripheral with both services reports ftms. A missing name becomes
  // "Unknown (address)", while an empty name stays empty.
  EXPECT_EQ(
      result->dump(),
      R"x({"devices":[)x"
      R"x({"name":"Zwift Hub","address":"BDAddr(C4:0A:1B:2C:3D:30)","protocol":"zwift"},)x"
      R"x({"name":"Both","address":"BDAddr(C4:0A:1B:2C:3D:32)","protocol":"ftms"},)x"
      R"x({"name":"Unknown (BDAddr(C4:0A:1B:2C:3D:33))","address":"BDAddr(C4:0A:1B:2C:3D:33)","protocol":"ftms"},)x"
      R"x({"name":"","address":"BDAddr(C4:0A:1B:2C:3D:34)","protocol":"ftms"},)x"
      R"x({"name":"KICKR CORE 5A1F","address":"BDAddr(C4:0A:1B:2C:3D:01)","protocol":"ftms"}]})x");
  // Scanning has been stopped again by the time the result returns.
  EXPECT_FALSE(adapter->scanning());
  EXPECT_EQ(logs.messages(Level::Info, kTarget), (Strings{"Scanning for BLE devices...", "Found 5 trainer devices"}));
}

TEST_F(ScanTest, NothingKnownIsAnEmptyListAndAWarmScanOnlyScans) {
  install_adapter();
  EXPECT_EQ(driven.run(scan_devices(adapter_slot, driven.clock))->dump(), R"x({"devices":[]})x");
  // warm_scan returns a null JSON value and logs no device count.
  EXPECT_EQ(driven.run(warm_scan(adapter_slot, driven.clock)).value(), nullptr);
  // Each of the two calls starts and stops scanning once.
  EXPECT_EQ(adapter->scan_starts(), 2U);
  EXPECT_EQ(adapter->scan_stops(), 2U);
  EXPECT_EQ(logs.messages(Level::Info, kTarget),
            (Strings{"Scanning for BLE devices...", "Found 0 trainer devices", "Warm scan complete"}));
}

TEST_F(ScanTest, FailuresRejectWithTheirContext) {
  struct Case {
    const char* name;
    bool adapter;
    std::optional<AdapterOp> failing;
    const char* scan;
    const char* warm;
  };
  const Case cases[] = {
      {"no adapter", false, std::nullopt, "Adapter error: No Bluetooth adapter found",
       "Adapter error: No Bluetooth adapter found"},
      {"scan start", true, AdapterOp::StartScan, "Scan start failed: Radio off", "Scan start failed: Radio off"},
      {"scan stop", true, AdapterOp::StopScan, "Scan stop failed: Radio off", "Scan stop failed: Radio off"},
      {"listing", true, AdapterOp::Peripherals, "Get peripherals failed: Radio off", nullptr},
  };
  for (const auto& c : cases) {
    // Each case builds its own rig, so a failure set with fail_always cannot carry over into later
    // cases.
    testing::DeviceRig rig;
    if (c.adapter) {
      rig.install_adapter();
    } else {
      rig.install_no_adapter();
    }
    if (c.failing) rig.adapter->fail_always(*c.failing, "Radio off");
    EXPECT_EQ(rig.driven.run(scan_devices(rig.adapter_slot, rig.driven.clock)).error(), c.scan) << c.name;
    // The listing case has no warm text, so only scan_devices is checked for it.
    if (c.warm) {
      EXPECT_EQ(rig.driven.run(warm_scan(rig.adapter_slot, rig.driven.clock)).error(), c.warm) << c.name;
    }
  }
}

}  // namespace
}  // namespace tandrel::commands
