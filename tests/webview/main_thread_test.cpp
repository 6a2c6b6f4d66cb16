#include "webview/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

namespace tandrel::webview {
namespace {

// Sound behaviour: before the loop runs no thread owns the main context, and handing a call over
// from a worker then must still queue it for the main thread instead of running it on the worker
// (WebKit may only be called on the main thread).
TEST(PostToMain, FromAWorkerBeforeTheLoopRunsTheTaskWaitsForTheMainThread) {
  std::thread::id ran_on;
  std::thread worker([&] { post_to_main([&] { ran_on = std::this_thread::get_id(); }); });
  const std::thread::id worker_id = worker.get_id();
  worker.join();
  EXPECT_NE(ran_on, worker_id) << "the task ran on the worker";
  for (int i = 0; i < 1000 && ran_on == std::thread::id(); ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(PostToMain, OnTheThreadRunningTheLoopTheTaskRunsAtOnce) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool ran_at_once = false;
  struct Call {
    GMainLoop* loop;
    bool* ran_at_once;
  } call{loop, &ran_at_once};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* call = static_cast<Call*>(data);
        bool ran = false;
        post_to_main([&ran] { ran = true; });
        *call->ran_at_once = ran;
        g_main_loop_quit(call->loop);
        return G_SOURCE_REMOVE;
      },
      &call);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  EXPECT_TRUE(ran_at_once);
}

}  // namespace
}  // namespace tandrel::webview
