/*
 * Gives each kind of Bluetooth error its display text, adding the detail wherever the kind carries
 * one.
 */
#include "ble/ble_error.hpp"

namespace tandrel::ble {

// WriteFailed uses the same text whether or not the device refused the write; refused() is the
// only way to tell.
std::string BleError::to_string() const {
  switch (kind_) {
    case Kind::NoAdapter: return "No Bluetooth adapter found";
    case Kind::DeviceNotFound: return fmt::format("Device not found: {}", detail_);
    case Kind::ConnectionFailed: return fmt::format("Connection failed: {}", detail_);
    case Kind::CharacteristicNotFound: return fmt::format("Characteristic not found: {}", detail_);
    case Kind::WriteFailed: return fmt::format("Write failed: {}", detail_);
    case Kind::SubscribeFailed: return fmt::format("Notification subscribe failed: {}", detail_);
    case Kind::Protocol: return fmt::format("Protocol error: {}", detail_);
    case Kind::Cancelled: return "Cancelled";
    case Kind::Btle: return fmt::format("BLE error: {}", detail_);
  }
  // Reached only for a kind value outside the enumerators, such as one produced by a cast.
  return "BLE error: unknown";
}

}  // namespace tandrel::ble
