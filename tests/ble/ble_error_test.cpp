/*
 * Tests the text forms of BleError and PeripheralId: each error kind puts its prefix before its
 * carried text, to_string and fmt give the same text, and a bdaddr prints upper case.
 */
#include <gtest/gtest.h>

#include "ble/ble_error.hpp"
#include "ble/peripheral_id.hpp"

namespace tandrel::ble {
namespace {

TEST(BleError, DisplayFormWrapsTheCarriedText) {
  struct Case {
    BleError error;
    const char* text;
  };
  const Case cases[] = {
      {BleError::no_adapter(), "No Bluetooth adapter found"},
      {BleError::device_not_found("Elite Square not found"), "Device not found: Elite Square not found"},
      {BleError::connection_failed("Square connect failed: timeout"),
       "Connection failed: Square connect failed: timeout"},
      {BleError::characteristic_not_found("FTMS Control Point"), "Characteristic not found: FTMS Control Point"},
      {BleError::write_failed("Set target power: gone"), "Write failed: Set target power: gone"},
      {BleError::subscribe_failed("Failed after 3 attempts: x"),
       "Notification subscribe failed: Failed after 3 attempts: x"},
      {BleError::protocol("bad"), "Protocol error: bad"},
      {BleError::cancelled(), "Cancelled"},
      {BleError::btle("Failed to get adapters: dbus"), "BLE error: Failed to get adapters: dbus"},
      {BleError::btle("{}"), "BLE error: {}"},  // carried text is not a format string
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text);
    // fmt formatting must give exactly the same text as to_string.
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
}

TEST(PeripheralIdText, IsTheAddressInUpperCaseInsideBDAddr) {
  // Lower-case input is accepted; the upper case below comes from printing.
  const auto addr = parse_bdaddr("c4:0a:1b:2c:3d:ef");
  ASSERT_TRUE(addr.has_value());
  EXPECT_EQ(to_string(PeripheralId{*addr}), "BDAddr(C4:0A:1B:2C:3D:EF)");
  // Refused: empty text, five groups, dash separators, a non-hex digit and a trailing colon.
  for (const char* bad : {"", "C4:0A:1B:2C:3D", "C4-0A-1B-2C-3D-EF", "C4:0A:1B:2C:3D:EG", "C4:0A:1B:2C:3D:EF:"}) {
    EXPECT_EQ(parse_bdaddr(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tandrel::ble
