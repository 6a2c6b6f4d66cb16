/*
 * Owns the bus thread and the session that lives on it, and gives out managers whose adapters()
 * lists powered adapters. Destruction runs the session's shutdown synchronously on the bus thread
 * before stopping the thread, so the session ends while its loop still runs. disconnect_connected
 * posts the listing and disconnecting to the bus thread and blocks the caller on a condition
 * variable until every answer is in or the bound has passed.
 */
#include "ble/bluez/bluez_backend.hpp"

#include <condition_variable>
#include <mutex>

#include "ble/bluez/bluez_adapter.hpp"
#include "ble/bluez/session.hpp"
#include "log/log.hpp"

namespace tandrel::ble::bluez {

namespace {

class BluezManager final : public Manager {
 public:
  explicit BluezManager(std::shared_ptr<Session> session) : session_(std::move(session)) {}

  runtime::Task<CentralResult<std::vector<std::shared_ptr<Adapter>>>> adapters() override {
    using List = std::vector<std::shared_ptr<Adapter>>;
    return on_bus<List>(session_->bus(), [s = session_](Reply<List> reply, GCancellable*) {
      s->when_ready([s, reply](CentralResult<> ready) {
        if (!ready) return reply(std::unexpected(ready.error()));
        List list;
        for (const auto& path : s->powered_adapters()) list.push_back(std::make_shared<BluezAdapter>(s, path));
        if (!list.empty()) return reply(std::move(list));
        // No powered adapter: say why where the reason is not plain absence.
        std::string none;
        // With no powered adapter, resolve_adapter on an empty path is asked only for its error: a
        // stopped bluetoothd becomes the reply's error, any other error is logged, and the list
        // comes back empty.
        auto why = s->resolve_adapter(none);
        if (!why && why.error() == "bluetoothd is not running") return reply(std::unexpected(why.error()));
        if (!why) LOG_WARN(kLogTarget, "{}", why.error());
        reply(List{});
      });
    });
  }

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace

BluezBackend::BluezBackend(BluezOptions options)
    : bus_(std::make_shared<BusThread>()), session_(std::make_shared<Session>(bus_, std::move(options.bus_address))) {}

BluezBackend::~BluezBackend() {
  // run_sync returns after shutdown has run, or at once if the thread had already stopped; stop
  // then joins the thread.
  bus_->run_sync([session = session_] { session->shutdown(); });
  bus_->stop();
}

std::shared_ptr<Manager> BluezBackend::manager() const { return std::make_shared<BluezManager>(session_); }

void BluezBackend::disconnect_connected(std::chrono::milliseconds bound) {
  // Shared between the waiting caller and the bus thread. listed tells the waiter that left has
  // been set, since left == 0 alone also holds before the list is made.
  struct Tally {
    std::mutex mutex;
    std::condition_variable changed;
    bool listed = false;
    std::size_t left = 0;
  };
  // Held by shared_ptr because the Disconnect callbacks may finish after this function has given
  // up at the deadline and returned.
  auto tally = std::make_shared<Tally>();
  // The deadline is taken before posting, so the wait also covers time queued on the bus thread;
  // each Disconnect call separately gets the full bound as its own timeout.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bus_->post([session = session_, tally, bound] {
    const auto paths = session->connected_by_us();
    {
      const std::lock_guard lock(tally->mutex);
      tally->listed = true;
      tally->left = paths.size();
    }
    tally->changed.notify_all();
    if (!paths.empty()) LOG_INFO(kLogTarget, "Disconnecting {} device(s) before exit", paths.size());
    for (const auto& path : paths) {
      session->call(path, kDeviceInterface, "Disconnect", nullptr, bound, nullptr, [tally, path](CallResult result) {
        if (!result) LOG_WARN(kLogTarget, "Disconnecting {} before exit failed: {}", path, result.error().text);
        {
          const std::lock_guard lock(tally->mutex);
          --tally->left;
        }
        tally->changed.notify_all();
      });
    }
  });
  std::unique_lock lock(tally->mutex);
  // The predicate absorbs spurious wakeups; with two devices the waiter wakes on the listing (left
  // 2) and after the first answer (left 1), and returns only when left reaches 0.
  if (!tally->changed.wait_until(lock, deadline, [&] { return tally->listed && tally->left == 0; })) {
    LOG_WARN(kLogTarget, "Devices still connected after {} ms; exiting all the same", bound.count());
  }
}

}  // namespace tandrel::ble::bluez
