/*
 * Shares one BlueZ discovery among several users by counting starts and stops: only the first
 * start issues StartDiscovery and only the last stop issues StopDiscovery. Requests queue their
 * replies, and pump() compares the wanted state (any users) with the running one. It makes at most
 * one D-Bus call at a time, guarded by busy_, and runs again after each answer to catch changes
 * that came meanwhile. lost, reset and adapter_available let the session report an adapter
 * vanishing or returning, and close fails pending starts and ends discovery for good.
 */
#include "ble/bluez/discovery.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "ble/bluez/session.hpp"
#include "log/log.hpp"

namespace tandrel::ble::bluez {

namespace {

constexpr auto kDiscoveryTimeout = std::chrono::seconds(10);
// InProgress on StartDiscovery is taken to mean discovery is already running, so it counts as
// started.
constexpr auto kAlreadyRunning = "org.bluez.Error.InProgress";

}  // namespace

void Discovery::start(const std::string& adapter_path, Reply<void> reply) {
  if (closed_) {
    reply(std::unexpected(std::string(kBackendStopped)));
    return;
  }
  ++users_;
  // An empty path keeps the adapter given earlier.
  if (!adapter_path.empty()) adapter_ = adapter_path;
  starting_.push_back(std::move(reply));
  pump();
}

void Discovery::stop(Reply<void> reply) {
  if (users_ == 0 || closed_) {
    reply({});
    return;
  }
  // Only the last user's stop waits for StopDiscovery; earlier stops succeed at once.
  if (--users_ > 0) {
    reply({});
    return;
  }
  stopping_.push_back(std::move(reply));
  pump();
}

void Discovery::lost(const std::string& adapter_path) {
  if (running_ == adapter_path) running_.reset();
}

void Discovery::adapter_available() {
  // Resumes discovery that users still want after its adapter was lost.
  if (users_ > 0 && !running_) pump();
}

void Discovery::reset() { running_.reset(); }

void Discovery::close() {
  closed_ = true;
  running_.reset();
  users_ = 0;
  finish_starts(std::unexpected(std::string(kBackendStopped)));
  finish_stops({});
}

void Discovery::finish_starts(const CentralResult<>& result) {
  for (auto& reply : std::exchange(starting_, {})) reply(result);
}

void Discovery::finish_stops(const CentralResult<>& result) {
  for (auto& reply : std::exchange(stopping_, {})) reply(result);
}

void Discovery::pump() {
  if (busy_ || closed_) return;
  const bool wanted = users_ > 0;
  if (wanted && running_) return finish_starts({});
  if (!wanted && !running_) return finish_stops({});

  if (wanted) {
    auto adapter = session_.resolve_adapter(adapter_);
    if (!adapter) {
      // Users whose starts are pending are taken back out of the count, clamped at zero; users
      // counted earlier stay counted, so discovery resumes when an adapter comes. For example,
      // users_ 3 with 1 start pending becomes 2.
      users_ -= std::min(users_, static_cast<unsigned>(starting_.size()));
      // No reply waiting means this pump is a resume, so the failure can only be logged.
      if (starting_.empty()) LOG_WARN(kLogTarget, "Discovery cannot resume: {}", adapter.error());
      finish_starts(std::unexpected(adapter.error()));
      return;
    }
    busy_ = true;
    session_.call(*adapter, kAdapterInterface, "StartDiscovery", nullptr, kDiscoveryTimeout, nullptr,
                  [this, path = *adapter](CallResult result) {
                    busy_ = false;
                    if (closed_) return;
                    if (result || result.error().name == kAlreadyRunning) {
                      LOG_DEBUG(kLogTarget, "Discovery running on {} ({} scanning)", path, users_);
                      running_ = path;
                      finish_starts({});
                      pump();  // everyone may have stopped meanwhile
                      return;
                    }
                    if (starting_.empty())
                      LOG_WARN(kLogTarget, "Discovery on {} did not resume: {}", path, result.error().text);
                    users_ -= std::min(users_, static_cast<unsigned>(starting_.size()));
                    finish_starts(std::unexpected(result.error().text));
                    // With the failed starts removed, nobody may want discovery any more, and pump
                    // then settles any pending stops.
                    if (users_ == 0) pump();
                  });
    return;
  }

  busy_ = true;
  // Copied before the call because the callback resets running_.
  const std::string path = *running_;
  session_.call(path, kAdapterInterface, "StopDiscovery", nullptr, kDiscoveryTimeout, nullptr,
                [this](CallResult result) {
                  busy_ = false;
                  if (closed_) return;
                  // Cleared even when StopDiscovery fails, so a later start issues StartDiscovery
                  // again.
                  running_.reset();
                  LOG_DEBUG(kLogTarget, "Discovery stopped");
                  finish_stops(result ? CentralResult<>{} : CentralResult<>(std::unexpected(result.error().text)));
                  pump();  // someone may have started again meanwhile
                });
}

}  // namespace tandrel::ble::bluez
