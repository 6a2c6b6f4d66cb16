/*
 * Runs a build function on a new pthread with a fixed stack size and blocks until that thread
 * ends. A fault inside the function ends the whole process instead of returning to the caller.
 */
#include "app/context_thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "runtime/fault.hpp"

namespace tandrel::app {

namespace {

// The Job lives in the caller's frame and is passed to the thread by pointer. That pointer stays
// valid only because run_on_context_thread joins the thread before it returns.
struct Job {
  std::function<void()> build;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    job->build();
  } catch (...) {
    const auto fault = runtime::fault_from(std::current_exception());
    // The line is written with a raw write, and _Exit skips destructors and atexit handlers.
    // Neither step depends on state the faulted build may have left half made.
    const std::string line = "The generated application context faulted during its creation: " + fault.message + "\n";
    (void)::write(STDERR_FILENO, line.data(), line.size());
    std::_Exit(kContextFaultExitCode);
  }
  return nullptr;
}

}  // namespace

void run_on_context_thread(std::function<void()> build) {
  Job job{std::move(build)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  const int created = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns the error number rather than setting errno, hence strerror(created).
  if (created != 0) runtime::panic(std::string("failed to spawn the context thread: ") + std::strerror(created));
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
}

}  // namespace tandrel::app
