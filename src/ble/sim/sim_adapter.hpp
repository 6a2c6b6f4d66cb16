#pragma once
// A simulated Bluetooth adapter and the manager that lists such adapters.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ble/central.hpp"
#include "ble/sim/faults.hpp"
#include "ble/sim/sim_peripheral.hpp"
#include "runtime/clock.hpp"

namespace tandrel::ble::sim {

enum class AdapterOp { Info, Peripherals, StartScan, StopScan, Events };

class SimAdapter : public Adapter, public std::enable_shared_from_this<SimAdapter> {
 public:
  SimAdapter(std::string info, std::shared_ptr<runtime::Clock> clock);

  // Adapter
  runtime::Task<CentralResult<std::string>> adapter_info() override;
  runtime::Task<CentralResult<std::vector<std::shared_ptr<Peripheral>>>> peripherals() override;
  // Scans are counted: scanning goes on until every start has been matched by a stop, so that
  // overlapping scans do not end each other.
  runtime::Task<CentralResult<>> start_scan() override;
  runtime::Task<CentralResult<>> stop_scan() override;
  runtime::Task<CentralResult<EventStream>> events() override;

  // In the adapter's cache from the start (seen on an earlier scan).
  void add_known(std::shared_ptr<SimPeripheral> peripheral);
  // Joins the cache once scanning has run for `after` (it starts advertising, or comes in range).
  void add_advertiser(std::shared_ptr<SimPeripheral> peripheral, runtime::Clock::duration after);

  void fail_next(AdapterOp op, std::string text, unsigned times = 1);
  void fail_always(AdapterOp op, std::string text);
  void clear_faults();

  // Sends an event to every open event stream.
  void emit(CentralEvent event);
  // Ends every open event stream (the platform dropped the adapter's event source).
  void end_event_streams();

  bool scanning() const;
  unsigned scan_starts() const;
  unsigned scan_stops() const;
  unsigned calls(AdapterOp op) const;
  std::size_t open_event_streams() const;

 private:
  struct Advertiser {
    std::shared_ptr<SimPeripheral> peripheral;
    runtime::Clock::duration after;
  };
  // Moves advertisers that a scan running since scan_started_ has found into the cache.
  void discover_locked(std::vector<CentralEvent>& discovered);
  void emit_locked(const CentralEvent& event);

  const std::string info_;
  const std::shared_ptr<runtime::Clock> clock_;
  mutable std::mutex mutex_;
  Faults<AdapterOp> faults_;
  std::vector<std::shared_ptr<SimPeripheral>> known_;
  std::vector<Advertiser> advertisers_;
  std::optional<runtime::Clock::time_point> scan_started_;
  unsigned scan_starts_ = 0;
  unsigned scan_stops_ = 0;
  unsigned scan_users_ = 0;  // starts not yet matched by a stop
  std::vector<runtime::Sender<CentralEvent>> event_streams_;
};

class SimManager : public Manager {
 public:
  SimManager(std::vector<std::shared_ptr<SimAdapter>> adapters, std::shared_ptr<runtime::Clock> clock);

  runtime::Task<CentralResult<std::vector<std::shared_ptr<Adapter>>>> adapters() override;

  // Listing the adapters fails with `text` (nothing: it works again).
  void fail_adapters(std::optional<std::string> text);
  // Listing the adapters takes this long on the clock, as a platform call does.
  void set_latency(runtime::Clock::duration latency);
  unsigned adapter_queries() const;

 private:
  const std::vector<std::shared_ptr<SimAdapter>> adapters_;
  const std::shared_ptr<runtime::Clock> clock_;
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  runtime::Clock::duration latency_{};
  unsigned queries_ = 0;
};

}  // namespace tandrel::ble::sim
