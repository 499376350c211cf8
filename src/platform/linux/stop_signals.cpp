#include "platform/stop_signals.h"

#include <glib-unix.h>
#include <signal.h>

namespace tavik::platform {

namespace {

gboolean on_signal(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_CONTINUE;
}

void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void on_stop_signals(std::function<void()> stop) {
  // GLib's handler writes to the default context's wake-up pipe; the call
  // happens in the loop on the main thread.
  for (int sig : {SIGTERM, SIGINT}) {
    g_unix_signal_add_full(G_PRIORITY_HIGH, sig, on_signal, new std::function<void()>(stop), drop);
  }
}

}  // namespace tavik::platform
