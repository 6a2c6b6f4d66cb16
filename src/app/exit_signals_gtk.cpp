/*
 * Ends the process on SIGTERM or SIGINT from the GLib main loop. Each signal gets its own
 * heap-allocated Ending, which the source's destroy callback deletes.
 */
#include <glib-unix.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "app/exit_signals.hpp"
#include "app/exit_step.hpp"
#include "log/log.hpp"

namespace tandrel::app {

namespace {

constexpr auto kTarget = "tandrel_app_lib";

struct Ending {
  log::Logging* logging;
  int signal;
};

// GLib calls this from the main loop, not from inside a signal handler, so logging, the exit step
// and draining may run here.
gboolean on_signal(gpointer data) {
  const auto& ending = *static_cast<Ending*>(data);
  LOG_INFO(kTarget, "{} received, exiting process", ending.signal == SIGTERM ? "SIGTERM" : "SIGINT");
  run_exit_step();
  ending.logging->drain(std::chrono::milliseconds(200));
  std::fflush(nullptr);
  // Ends by the signal itself, so that whoever sent it sees it did.
  ::signal(ending.signal, SIG_DFL);
  ::raise(ending.signal);
  // This line is reached only if raise returns, for example while the signal is blocked. The value
  // 128 + signal matches the shell's convention for a signal death.
  std::_Exit(128 + ending.signal);
}

}  // namespace

void end_on_signals(log::Logging& logging) {
  for (const int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add_full(G_PRIORITY_HIGH, signal, &on_signal, new Ending{&logging, signal},
                           [](gpointer data) { delete static_cast<Ending*>(data); });
  }
}

}  // namespace tandrel::app
