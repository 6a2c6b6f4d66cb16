#pragma once
// The one error type of the Bluetooth layer. Outside subsystem 3 only its text travels.
#include <string>
#include <utility>

#include <fmt/format.h>

namespace tandrel::ble {

class BleError {
 public:
  enum class Kind {
    NoAdapter,
    DeviceNotFound,
    ConnectionFailed,
    CharacteristicNotFound,
    WriteFailed,
    SubscribeFailed,
    Protocol,
    Cancelled,
    Btle,
  };

  static BleError no_adapter() { return BleError(Kind::NoAdapter, {}); }
  static BleError device_not_found(std::string text) { return BleError(Kind::DeviceNotFound, std::move(text)); }
  static BleError connection_failed(std::string text) { return BleError(Kind::ConnectionFailed, std::move(text)); }
  static BleError characteristic_not_found(std::string text) {
    return BleError(Kind::CharacteristicNotFound, std::move(text));
  }
  static BleError write_failed(std::string text) { return BleError(Kind::WriteFailed, std::move(text)); }
  // A write the device received and answered with a refusal: a definite answer from a live link.
  static BleError write_refused(std::string text) {
    BleError error(Kind::WriteFailed, std::move(text));
    error.refused_ = true;
    return error;
  }
  static BleError subscribe_failed(std::string text) { return BleError(Kind::SubscribeFailed, std::move(text)); }
  static BleError protocol(std::string text) { return BleError(Kind::Protocol, std::move(text)); }
  static BleError cancelled() { return BleError(Kind::Cancelled, {}); }
  // How every plain failure of the central library enters the system: its own text.
  static BleError btle(std::string library_text) { return BleError(Kind::Btle, std::move(library_text)); }

  Kind kind() const { return kind_; }
  // The carried text (empty for NoAdapter and Cancelled).
  const std::string& detail() const { return detail_; }
  // True when the device itself refused the request (it answered; the link is alive).
  bool refused() const { return refused_; }
  // The display form that callers embed in their own messages.
  std::string to_string() const;

  bool operator==(const BleError&) const = default;

 private:
  BleError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
  bool refused_ = false;
};

}  // namespace tandrel::ble

template <>
struct fmt::formatter<tandrel::ble::BleError> : fmt::formatter<std::string_view> {
  auto format(const tandrel::ble::BleError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
