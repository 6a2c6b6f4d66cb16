/*
 * Tests the wire texts of Device and DevicePhase: each value prints as its lower-case word and
 * parses back, and any other text is refused.
 */
#include "ble/device_status.hpp"

#include <optional>
#include <utility>

#include <gtest/gtest.h>

namespace tandrel::ble {
namespace {

TEST(DeviceStatusText, EveryDeviceAndPhaseHasItsWireTextAndReadsBack) {
  // Both devices must print as their wire text and parse back to the same value.
  const std::pair<Device, const char*> devices[] = {{Device::Square, "square"}, {Device::Trainer, "trainer"}};
  for (const auto& [device, text] : devices) {
    EXPECT_EQ(to_string(device), text);
    EXPECT_EQ(parse_device(text), device) << text;
  }
  const std::pair<DevicePhase, const char*> phases[] = {
      {DevicePhase::Disconnected, "disconnected"}, {DevicePhase::Scanning, "scanning"},
      {DevicePhase::Connecting, "connecting"},     {DevicePhase::Connected, "connected"},
      {DevicePhase::Reconnecting, "reconnecting"}, {DevicePhase::Error, "error"},
  };
  for (const auto& [phase, text] : phases) {
    EXPECT_EQ(to_string(phase), text);
    EXPECT_EQ(parse_phase(text), phase) << text;
  }
}

TEST(DeviceStatusText, OtherTextsAreRefusedByteForByte) {
  // Case differences, trailing spaces and unknown words are refused.
  for (const char* text : {"", "Square", "pedals", "bike", "square "})
    EXPECT_EQ(parse_device(text), std::nullopt) << text;
  // Phases likewise accept only the exact lower-case word.
  for (const char* text : {"", "Connected", "connected ", "CONNECTING", "stopped"}) {
    EXPECT_EQ(parse_phase(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace tandrel::ble
