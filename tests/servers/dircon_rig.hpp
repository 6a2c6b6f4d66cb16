#pragma once
// Shared pieces of the DirCon tests: hex text, UUID text, simulated trainers in a slot.
#include <cctype>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ble/devices/trainer.hpp"
#include "ble/support/driven.hpp"
#include "ble/support/world.hpp"
#include "runtime/cell.hpp"
#include "servers/dircon/dircon_frame.hpp"

namespace tandrel::servers::test {

inline std::vector<std::uint8_t> bytes(std::string hex) {
  std::string digits;
  for (char c : hex) {
    if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
  }
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string hex(std::span<const std::uint8_t> data) {
  std::string out;
  for (auto b : data) out += fmt::format("{:02X}", b);
  return out;
}

// The 128-bit form of a 16-bit UUID, as hex.
inline std::string U(std::uint16_t short_uuid) { return hex(sig_uuid(short_uuid)); }

// Puts a simulated trainer, connected, into `slot`.
template <class Sim>
void connect_trainer(ble::testing::Driven& driven, const ble::TrainerSlot& slot, const std::shared_ptr<Sim>& sim,
                     const std::string& protocol) {
  auto connected = driven.run(ble::connect_trainer_ble(sim, protocol, 75.0F, driven.clock));
  if (!connected) throw std::runtime_error(connected.error().to_string());
  auto trainer = std::make_shared<ble::Trainer>(std::move(*connected));
  driven.run([](ble::TrainerSlot s, std::shared_ptr<ble::Trainer> t) -> runtime::Task<void> {
    auto held = co_await s->lock();
    *held = std::move(t);
  }(slot, trainer));
}

}  // namespace tandrel::servers::test
