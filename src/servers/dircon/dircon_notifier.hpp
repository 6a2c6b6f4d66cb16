#pragma once
// Once a second: the trainer's latest reading, as notifications, to every connected client.
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/cancellation_token.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "servers/dircon/client_registry.hpp"
#include "servers/gatt/characteristic_values.hpp"
#include "state/app_state.hpp"

namespace tandrel::servers {

struct NotifierReading {
  std::uint16_t power_watts = 0;
  std::uint16_t cadence_rpm = 0;
  float speed_kmh = 0.0F;
};

// The frames one client receives this tick, by the app the server serves and the client's flags;
// empty when it receives nothing.
FrameBytes notification_buffer(const std::string& cycling_app, const DirconClientFlags& flags,
                               const NotifierReading& reading, const RevolutionCounters& counters);

// One tick: advances the counters and offers each client its buffer without waiting; a client
// whose queue is full or closed is removed.
runtime::Task<void> notifier_pass(const std::string& cycling_app, NotifierReading reading, RevolutionCounters& counters,
                                  const ClientRegistry& clients);

struct NotifierInputs {
  std::string cycling_app;
  ClientRegistry clients;
  state::AppStateCell state;
  runtime::CancellationToken token;
  std::shared_ptr<runtime::Clock> clock;
};

// Ticks at once, then every second; ticks missed while a pass runs late are skipped.
runtime::Task<void> dircon_notifier(NotifierInputs inputs);

}  // namespace tandrel::servers
