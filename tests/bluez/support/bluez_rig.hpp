/*
 * Builds a BlueZ backend on the fake bluetoothd's private bus, with a runtime and a driven clock,
 * plus helpers to add fake devices and to drive tasks. Each test first adds devices through the
 * fake, then looks up the adapter and peripherals through the backend. Tasks go through start,
 * which only hands back a future, or through run, which also moves the clock; eventually polls a
 * condition with the clock held still. Members are built in order, so the fake and its hci0 exist
 * before the backend connects to the fake's address.
 */
#pragma once
// The BlueZ backend against the fake bluetoothd: a runtime, a driven clock, the fake with one
// adapter (hci0), and the backend on the fake's private bus.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>

#include "ble/bluez/bluez_backend.hpp"
#include "runtime/driven_clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "bluez/support/fake_bluez.hpp"

namespace tandrel::test {

// Addresses and UUIDs shared by these helpers and by the tests' expectations.
inline constexpr const char* kSquareAddress = "E1:17:5A:00:00:01";
inline constexpr const char* kTrainerAddress = "F7:35:00:00:00:02";
inline constexpr const char* kSquareService = "347b0040-7635-408b-8918-8ff3949ce592";
inline constexpr const char* kSquareButtons = "347b0043-7635-408b-8918-8ff3949ce592";
inline constexpr const char* kFtmsService = "00001826-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kIndoorBikeData = "00002ad2-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kControlPoint = "00002ad9-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kMachineStatus = "00002ada-0000-1000-8000-00805f9b34fb";

struct FakeSquare {
  std::string device, buttons;
};
struct FakeTrainer {
  std::string device, indoor_bike_data, control_point;
};

class BluezRig {
 public:
  // When the fake did not start, hci0 stays empty and backend null; tests check fake.started()
  // before using either.
  BluezRig() {
    if (!fake.started()) return;
    hci0 = fake.add_adapter("hci0");
    // The backend talks only to the fake's private bus address, never to the system bus.
    backend = std::make_unique<ble::bluez::BluezBackend>(ble::bluez::BluezOptions{fake.address()});
  }
  // The backend goes first, while the fake's bus and the runtime it runs on are still alive.
  ~BluezRig() { backend.reset(); }

  FakeSquare add_square(const std::string& adapter = "hci0") {
    FakeSquare square;
    square.device = fake.add_device(adapter, kSquareAddress, "SQUARE 0001", {kSquareService});
    // Attribute handles are fixed per device kind: 0x0010 onward for the square, 0x0020 onward for
    // the trainer.
    const auto service = fake.add_service(square.device, 0x0010, kSquareService);
    square.buttons = fake.add_characteristic(service, 0x0011, kSquareButtons, {"notify"});
    return square;
  }

  FakeTrainer add_trainer(const std::string& adapter = "hci0") {
    FakeTrainer trainer;
    trainer.device = fake.add_device(adapter, kTrainerAddress, "KICKR CORE 0002", {kFtmsService});
    const auto service = fake.add_service(trainer.device, 0x0020, kFtmsService);
    trainer.indoor_bike_data = fake.add_characteristic(service, 0x0021, kIndoorBikeData, {"notify"});
    // Writes and indications on the control point are what let tests see Request Control and its
    // answers.
    trainer.control_point = fake.add_characteristic(service, 0x0024, kControlPoint, {"write", "indicate"});
    // Present only so the service looks complete; no test needs its path.
    fake.add_characteristic(service, 0x0027, kMachineStatus, {"notify"});
    return trainer;
  }

  std::shared_ptr<ble::Adapter> adapter() {
    auto adapters = run(backend->manager()->adapters());
    // Throws instead of returning null, so a test fails with a message rather than dereferencing
    // nothing.
    if (!adapters || adapters->empty()) throw std::runtime_error("the fake's adapter is not listed");
    return adapters->front();
  }

  // The peripheral with `address` as the adapter lists it.
  std::shared_ptr<ble::Peripheral> peripheral(ble::Adapter& adapter, const std::string& address) {
    // Fails the same way when listing fails or the address is not among the listed peripherals.
    auto list = run(adapter.peripherals());
    if (!list) throw std::runtime_error(list.error());
    for (auto& p : *list) {
      if (p->id() == ble::PeripheralId{*ble::parse_bdaddr(address)}) return p;
    }
    throw std::runtime_error("not listed: " + address);
  }

  // Starts `task` on the runtime.
  template <class T>
  std::future<T> start(runtime::Task<T> task) {
    // The promise is shared by deliver, which sets the value, and by the completion handler, which
    // sets only an exception; on success the handler gets a null pointer and does nothing.
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    // Each task runs on a fresh strand of the runtime's executor.
    asio::co_spawn(asio::make_strand(rt.executor()), deliver(std::move(task), promise),
                   [promise](std::exception_ptr error) {
                     if (error) promise->set_exception(error);
                   });
    return future;
  }

  // Runs `task` to its end. While it sleeps on the driven clock, the clock moves on: the pauses
  // of a connection sequence pass without wall-clock waits.
  template <class T>
  T run(runtime::Task<T> task) {
    auto future = start(std::move(task));
    const auto until = std::chrono::steady_clock::now() + kLimit;
    // Every 2ms it checks the task, and whenever something sleeps on the driven clock it moves the
    // clock 50ms; a 1s pause therefore passes after about 20 such steps. Past kLimit it throws.
    while (future.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > until) throw std::runtime_error("the task did not finish");
      if (clock->sleepers() > 0) clock->advance(std::chrono::milliseconds(50));
    }
    return future.get();
  }

  // Waits (bounded) until `done` holds; the clock stays where it is.
  static bool eventually(const std::function<bool()>& done) {
    // Unlike run, it returns false at the limit instead of throwing, so callers wrap it in an
    // assertion.
    const auto until = std::chrono::steady_clock::now() + kLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Shared bound for run, start's callers and eventually.
  static constexpr auto kLimit = std::chrono::seconds(20);

  template <class T>
  static runtime::Task<void> deliver(runtime::Task<T> task, std::shared_ptr<std::promise<T>> promise) {
    // A void task has no value to forward, so it needs its own branch.
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      promise->set_value();
    } else {
      promise->set_value(co_await std::move(task));
    }
  }

  runtime::Runtime rt{2};
  // Time moves only when a test or run() advances it, never by itself.
  std::shared_ptr<runtime::DrivenClock> clock = std::make_shared<runtime::DrivenClock>();
  FakeBluez fake;
  std::string hci0;
  std::unique_ptr<ble::bluez::BluezBackend> backend;
};

}  // namespace tandrel::test
