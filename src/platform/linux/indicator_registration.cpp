#include "platform/linux/indicator_registration.h"

#include <gio/gio.h>

#include <utility>

#include "core/log.h"
#include "platform/linux/log_targets.h"

namespace tavik::platform {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// A registration takes a few bus round trips; a second is long past that even
// on a loaded machine, so a new indicator is rarely made for one still on
// its way (which is harmless: the new one registers the same item).
constexpr guint kFirstWaitMs = 1000;
// New indicators after waits of 1, 2, 4, 8 and 16 s, the last one given
// 32 s: a watcher that has not taken the item by then will not.
constexpr int kMaxRenewals = 5;

class Registration {
 public:
  explicit Registration(IndicatorMaker make) : make_(std::move(make)) {}

  bool start() {
    if (!make_indicator()) return false;
    g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared, on_vanished, this,
                     nullptr);
    return true;
  }

 private:
  bool make_indicator() {
    indicator_ = make_();
    registered_ = false;
    if (!indicator_) return false;
    // Reported once the watcher has taken the item. (The "connected"
    // property is true as soon as the library has the watcher's proxy, even
    // when the watcher refused the item.)
    g_signal_connect(indicator_, "connection-changed", G_CALLBACK(on_connection_changed), this);
    return true;
  }

  void wait_for_registration() {
    if (wait_ == 0) wait_ = g_timeout_add(kFirstWaitMs << renewals_, on_wait_over, this);
  }

  void stop_waiting() {
    if (wait_ != 0) g_source_remove(std::exchange(wait_, 0u));
  }

  // The old indicator's bus objects go only with it, and the new one's would
  // clash with them before; so the new one is made once the old one has gone.
  // Dropped, it goes at once, unless the library still holds it: for a call
  // on its way, which is given a while to end, or for good, as it does when it
  // saw the watcher before it had its bus; it is then disposed of by force.
  void renew() {
    AppIndicator* old = std::exchange(indicator_, nullptr);
    g_signal_handlers_disconnect_by_data(old, this);
    old_ = old;
    g_object_weak_ref(G_OBJECT(old), on_old_gone, this);
    g_object_unref(old);
    if (old_ != nullptr) dispose_ = g_timeout_add(kFirstWaitMs, on_old_held, this);
  }

  static void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<Registration*>(data);
    self->watcher_ = true;
    self->renewals_ = 0;
    self->stop_waiting();
    if (!self->registered_) self->wait_for_registration();
  }

  static void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Registration*>(data);
    self->watcher_ = false;
    self->stop_waiting();
  }

  static void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
    auto* self = static_cast<Registration*>(data);
    self->registered_ = connected;
    if (connected) {
      self->stop_waiting();
    } else if (self->watcher_) {
      // Lost while our watch still sees a watcher: one that went (the wait
      // ends when our watch hears of it) or one that came anew.
      self->wait_for_registration();
    }
  }

  static gboolean on_wait_over(gpointer data) {
    auto* self = static_cast<Registration*>(data);
    self->wait_ = 0;
    if (!self->watcher_ || !self->indicator_ || self->registered_) return G_SOURCE_REMOVE;
    if (self->renewals_ == kMaxRenewals) {
      log::warn(kWindowsLog, "the desktop's panel did not take the tray icon");
      return G_SOURCE_REMOVE;
    }
    ++self->renewals_;
    self->renew();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_old_held(gpointer data) {
    auto* self = static_cast<Registration*>(data);
    self->dispose_ = 0;
    // Alive still (its end would have cleared old_), held by the library.
    g_object_run_dispose(G_OBJECT(self->old_));
    return G_SOURCE_REMOVE;
  }

  static void on_old_gone(gpointer data, GObject*) {
    auto* self = static_cast<Registration*>(data);
    self->old_ = nullptr;
    if (self->dispose_ != 0) g_source_remove(std::exchange(self->dispose_, 0u));
    // Still inside the old one's disposal here.
    g_idle_add(on_make_again, self);
  }

  static gboolean on_make_again(gpointer data) {
    auto* self = static_cast<Registration*>(data);
    if (!self->make_indicator()) {
      log::warn(kWindowsLog, "cannot create the tray icon again");
      return G_SOURCE_REMOVE;
    }
    if (self->watcher_) self->wait_for_registration();
    return G_SOURCE_REMOVE;
  }

  IndicatorMaker make_;
  AppIndicator* indicator_ = nullptr;
  bool registered_ = false;  // the watcher took the item
  bool watcher_ = false;     // a StatusNotifier watcher is on the bus
  int renewals_ = 0;         // indicators made since the watcher appeared
  guint wait_ = 0;
  AppIndicator* old_ = nullptr;  // the one renewed, until it has gone (no reference)
  guint dispose_ = 0;
};

}  // namespace

Result<void, std::string> keep_indicator_registered(IndicatorMaker make) {
  auto* registration = new Registration(std::move(make));  // kept for the life of the process
  if (!registration->start()) {
    delete registration;
    return Err(std::string("cannot create the tray icon"));
  }
  return {};
}

}  // namespace tavik::platform
