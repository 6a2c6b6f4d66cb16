#include "ble/bluez/bus_thread.hpp"

#include <future>
#include <utility>

namespace tandrel::ble::bluez {

BusThread::BusThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  thread_ = std::thread([this] { run(); });
}

BusThread::~BusThread() {
  stop();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void BusThread::run() {
  g_main_context_push_thread_default(context_);
  g_main_loop_run(loop_);
  g_main_context_pop_thread_default(context_);
}

void BusThread::post(std::function<void()> work) {
  {
    const std::lock_guard lock(mutex_);
    if (!stopped_) {
      queue_.push_back(std::move(work));
      if (scheduled_) return;
      scheduled_ = true;
      GSource* source = g_idle_source_new();
      // Same priority as GDBus's own dispatch, so posted work is not starved by bus traffic.
      g_source_set_priority(source, G_PRIORITY_DEFAULT);
      g_source_set_callback(source, &BusThread::drain, this, nullptr);
      g_source_attach(source, context_);
      g_source_unref(source);
      return;
    }
  }
  work = nullptr;  // dropped outside the lock: it may own anything
}

gboolean BusThread::drain(gpointer self) {
  auto& thread = *static_cast<BusThread*>(self);
  std::deque<std::function<void()>> batch;
  {
    const std::lock_guard lock(thread.mutex_);
    batch.swap(thread.queue_);
    thread.scheduled_ = false;
  }
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}

bool BusThread::run_sync(std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // The posted work is the promise's only owner: dropped unrun, it breaks the promise and the wait
  // below ends. A copy kept here would keep the promise alive and the wait would never end.
  post([work = std::move(work), done = std::move(done)] {
    work();
    done->set_value();
  });
  try {
    finished.get();
    return true;
  } catch (const std::future_error&) {
    return false;  // dropped: the thread had stopped
  }
}

void BusThread::stop() {
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    dropped.swap(queue_);
  }
  // Quit from inside the loop: a quit that came before the loop started running would be lost.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
  if (thread_.joinable()) thread_.join();
  // Sources still attached (the drain, timers, GDBus idles) go with the context.
}

}  // namespace tandrel::ble::bluez
