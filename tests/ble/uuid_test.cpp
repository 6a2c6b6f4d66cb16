/*
 * Checks that short UUIDs expand onto the Bluetooth base UUID and that parsing accepts only the
 * full hyphenated hex form.
 */
#include <gtest/gtest.h>

#include "ble/uuid.hpp"

namespace tandrel::ble {
namespace {

TEST(Uuid, ShortUuidSitsOnTheBluetoothBase) {
  // Output is lowercase, while the next line shows that parsing ignores case.
  EXPECT_EQ(Uuid::from_short(0x2AD2).to_string(), "00002ad2-0000-1000-8000-00805f9b34fb");
  EXPECT_EQ(Uuid::from_short(0x2AD2), uuid("00002AD2-0000-1000-8000-00805F9B34FB"));
}

TEST(Uuid, ParsesOnlyTheHyphenatedForm) {
  EXPECT_EQ(uuid("347b0043-7635-408b-8918-8ff3949ce592").to_string(), "347b0043-7635-408b-8918-8ff3949ce592");
  // Rejected in turn: empty, unhyphenated with a space and trailing junk, one digit short, a
  // non-hex digit, and an underscore in place of a hyphen.
  for (const char* bad : {"", "347b0043763540 8b89188ff3949ce592xxxx", "347b0043-7635-408b-8918-8ff3949ce59",
                          "347b0043-7635-408b-8918-8ff3949ce59g", "347b0043_7635-408b-8918-8ff3949ce592"}) {
    EXPECT_EQ(Uuid::parse(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tandrel::ble
