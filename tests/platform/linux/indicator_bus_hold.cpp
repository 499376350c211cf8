#include "platform/linux/indicator_bus_hold.h"

#include <dlfcn.h>
#include <gio/gio.h>

#include <cstring>
#include <utility>
#include <vector>

namespace tavik::test {
namespace {

bool from_indicator_library(void* return_address) {
  Dl_info info{};
  return dladdr(return_address, &info) != 0 && info.dli_fname &&
         std::strstr(info.dli_fname, "libayatana-appindicator") != nullptr;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

struct BusFetch {
  GAsyncReadyCallback callback;
  gpointer data;
  bool held;
  GAsyncResult* result = nullptr;  // owned
};

bool hold_next = false;
bool watcher_seen = false;
int delivered = 0;
std::vector<BusFetch*> held_fetches;

void deliver(BusFetch* fetch) {
  ++delivered;
  fetch->callback(nullptr, fetch->result, fetch->data);
  g_object_unref(fetch->result);
  delete fetch;
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* fetch = static_cast<BusFetch*>(data);
  fetch->result = G_ASYNC_RESULT(g_object_ref(result));
  if (fetch->held && !watcher_seen) {
    held_fetches.push_back(fetch);
    return;
  }
  deliver(fetch);
}

struct NameWatch {
  GBusNameAppearedCallback appeared;
  GBusNameVanishedCallback vanished;
  gpointer data;
  GDestroyNotify free_data;
};

void on_appeared(GDBusConnection* connection, const gchar* name, const gchar* owner, gpointer data) {
  auto* watch = static_cast<NameWatch*>(data);
  if (watch->appeared) watch->appeared(connection, name, owner, watch->data);
  watcher_seen = true;
  for (BusFetch* fetch : std::exchange(held_fetches, {})) deliver(fetch);
}

void on_vanished(GDBusConnection* connection, const gchar* name, gpointer data) {
  auto* watch = static_cast<NameWatch*>(data);
  if (watch->vanished) watch->vanished(connection, name, watch->data);
}

void free_watch(gpointer data) {
  auto* watch = static_cast<NameWatch*>(data);
  if (watch->free_data) watch->free_data(watch->data);
  delete watch;
}

}  // namespace

void hold_indicator_bus_until_watcher_seen() {
  hold_next = true;
  watcher_seen = false;
}

int indicator_buses_delivered() { return delivered; }

}  // namespace tavik::test

using namespace tavik::test;

extern "C" void g_bus_get(GBusType bus_type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  static auto forward = real<decltype(&g_bus_get)>("g_bus_get");
  if (!from_indicator_library(__builtin_return_address(0))) return forward(bus_type, cancellable, callback, data);
  auto* fetch = new BusFetch{callback, data, std::exchange(hold_next, false)};
  forward(bus_type, cancellable, on_bus, fetch);
}

extern "C" guint g_bus_watch_name(GBusType bus_type, const gchar* name, GBusNameWatcherFlags flags,
                                  GBusNameAppearedCallback appeared, GBusNameVanishedCallback vanished, gpointer data,
                                  GDestroyNotify free_data) {
  static auto forward = real<decltype(&g_bus_watch_name)>("g_bus_watch_name");
  if (!from_indicator_library(__builtin_return_address(0)))
    return forward(bus_type, name, flags, appeared, vanished, data, free_data);
  return forward(bus_type, name, flags, on_appeared, on_vanished, new NameWatch{appeared, vanished, data, free_data},
                 free_watch);
}
