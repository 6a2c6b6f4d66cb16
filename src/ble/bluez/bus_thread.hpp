#pragma once
// The thread GDBus runs on: a GMainContext and loop of its own, never the GTK thread's. Every GLib
// object of the backend is created, used and released on this thread only; other threads hand it
// work with post().
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <glib.h>

namespace tandrel::ble::bluez {

class BusThread {
 public:
  BusThread();
  // Stops the loop and joins the thread; work still queued is dropped.
  ~BusThread();
  BusThread(const BusThread&) = delete;
  BusThread& operator=(const BusThread&) = delete;

  GMainContext* context() const { return context_; }
  bool on_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Runs `work` on the bus thread after everything posted before it. Once the thread has
  // stopped, `work` is dropped without running.
  void post(std::function<void()> work);
  // Runs `work` on the bus thread and waits for it; false when the thread has stopped. Never call
  // it from the bus thread.
  bool run_sync(std::function<void()> work);
  // Ends the loop and joins the thread. Idempotent; not from the bus thread.
  void stop();

 private:
  static gboolean drain(gpointer self);
  void run();

  GMainContext* context_;
  GMainLoop* loop_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace tandrel::ble::bluez
