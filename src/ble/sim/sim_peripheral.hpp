#pragma once
// A simulated GATT peripheral: connection state, discovery, subscriptions, notification streams,
// a log of writes and failure injection on every call. The device models (controller, trainers)
// derive from it and answer writes in on_write.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ble/central.hpp"
#include "ble/sim/faults.hpp"
#include "runtime/channel.hpp"
#include "runtime/clock.hpp"

namespace tandrel::ble::sim {

class SimAdapter;

enum class PeripheralOp {
  Properties,
  IsConnected,
  Connect,
  Disconnect,
  DiscoverServices,
  Subscribe,
  Notifications,
  Write,
  ConnectionParameters,
};

struct SimCharacteristic {
  Uuid uuid;
  Uuid service;
  bool notifies = false;  // notify or indicate
  bool writable = false;
};

// One write attempt; an injected failure or a refused write did not reach the device.
struct SimWrite {
  runtime::Clock::time_point at;
  Uuid characteristic;
  std::vector<std::uint8_t> value;
  WriteType type;
  bool delivered = true;
};

// How a link goes down: with or without the adapter's disconnect event, and with or without
// ending the notification streams (some stacks leave them open and silent).
struct LinkDrop {
  bool adapter_event = true;
  bool end_streams = true;
};

class SimPeripheral : public Peripheral, public std::enable_shared_from_this<SimPeripheral> {
 public:
  SimPeripheral(PeripheralId id, std::optional<PeripheralProperties> properties,
                std::vector<SimCharacteristic> characteristics, std::shared_ptr<runtime::Clock> clock);

  // Peripheral
  PeripheralId id() const override { return id_; }
  runtime::Task<CentralResult<std::optional<PeripheralProperties>>> properties() override;
  runtime::Task<CentralResult<bool>> is_connected() override;
  runtime::Task<CentralResult<>> connect() override;
  runtime::Task<CentralResult<>> disconnect() override;
  runtime::Task<CentralResult<>> discover_services() override;
  std::vector<Characteristic> characteristics() const override;
  runtime::Task<CentralResult<>> subscribe(Characteristic characteristic) override;
  runtime::Task<CentralResult<NotificationStream>> notifications() override;
  runtime::Task<CentralResult<>> write(Characteristic characteristic, std::vector<std::uint8_t> value,
                                       WriteType type) override;
  runtime::Task<CentralResult<>> request_throughput_connection_parameters() override;

  // Failure injection.
  // `on` limits the failure to calls on one characteristic (subscribe, write).
  void fail_next(PeripheralOp op, std::string text, unsigned times = 1, std::optional<Uuid> on = std::nullopt);
  void fail_always(PeripheralOp op, std::string text, std::optional<Uuid> on = std::nullopt);
  void clear_faults();
  // A silent device keeps its link but notifies nothing.
  void set_silent(bool silent);
  // The link goes down from the device's side (switched off, out of range).
  void drop_link(LinkDrop how = {});
  // An unreachable device (out of range) refuses connections until it is reachable again.
  void set_reachable(bool reachable);

  // Observation.
  bool connected() const;
  unsigned calls(PeripheralOp op) const;
  std::vector<SimWrite> writes() const;
  void clear_writes();
  std::vector<Uuid> subscriptions() const;
  bool subscribed(const Uuid& uuid) const;
  std::size_t open_streams() const;

  // Sends a notification as the device; delivered only while connected, subscribed and not
  // silent.
  void notify(const Uuid& uuid, std::vector<std::uint8_t> value);

 protected:
  // A write that reached the device. An error text fails the write as the device's GATT error
  // would. Called without the peripheral's lock held, so it may notify.
  virtual std::optional<std::string> on_write(const Uuid& characteristic, std::span<const std::uint8_t> value,
                                              WriteType type);
  // Link state changes, called without the peripheral's lock held.
  virtual void on_connected() {}
  virtual void on_disconnected() {}

  runtime::Clock& clock() const { return *clock_; }
  // Changes every time the link comes up, so a ticker can tell its link is gone.
  std::uint64_t link_generation() const;

 private:
  friend class SimAdapter;
  void attach(std::weak_ptr<SimAdapter> adapter);
  std::shared_ptr<SimAdapter> adapter_ref() const;
  // Takes the link down under the lock; returns whether it was up.
  bool take_down(bool end_streams);

  const PeripheralId id_;
  const std::optional<PeripheralProperties> properties_;
  const std::vector<SimCharacteristic> gatt_;
  const std::shared_ptr<runtime::Clock> clock_;

  mutable std::mutex mutex_;
  std::weak_ptr<SimAdapter> adapter_;
  Faults<PeripheralOp> faults_;
  bool connected_ = false;
  bool discovered_ = false;
  bool silent_ = false;
  bool reachable_ = true;
  std::uint64_t generation_ = 0;
  std::vector<Uuid> subscriptions_;
  std::vector<runtime::Sender<ValueNotification>> streams_;
  std::vector<SimWrite> writes_;
};

}  // namespace tandrel::ble::sim
