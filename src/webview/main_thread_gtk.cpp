#include "webview/main_thread.hpp"

#include <glib.h>

namespace tandrel::webview {

namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> task) {
  auto* posted = new std::function<void()>(std::move(task));
  GMainContext* main = g_main_context_default();
  // g_main_context_invoke would also run the task at once when no thread owns the context yet,
  // that is, on a worker thread before the loop starts; only the owner may skip the queue.
  if (g_main_context_is_owner(main)) {
    g_main_context_invoke_full(main, G_PRIORITY_DEFAULT, run_posted, posted, delete_posted);
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, posted, delete_posted);
  g_source_attach(source, main);
  g_source_unref(source);
}

}  // namespace tandrel::webview
