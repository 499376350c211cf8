#include "platform/linux/status_notifier_item.h"

#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-gtk/parser.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/linux/log_targets.h"
#include "platform/linux/owners.h"

namespace tavik::platform {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// The menu's path, with the item's number: a libdbusmenu server that is
// dropped keeps its path until its own last reference goes, which can come
// after a next item's server has tried to take the path.
constexpr const char* kMenuPathPrefix = "/MenuBar/";

// Refused registrations are tried again after 1, 2, 4, 8 and 16 s: a watcher
// still starting up answers within that; one that refuses for 31 s will not
// take the item.
constexpr guint kFirstRetryMs = 1000;
constexpr int kMaxRetries = 5;
// How long after an accepted registration the watcher's list is read.
constexpr guint kVerifyMs = 1000;
// libdbusmenu exports the menu once its own fetch of the bus has come back,
// which is not ordered with anything of ours; a host that reads the item
// reads its menu at once, so the item is registered only once the menu
// answers. The fetch is a hop through GIO's thread pool: a few milliseconds,
// seconds on a loaded machine.
constexpr guint kMenuProbeMs = 20;
constexpr int kMaxMenuProbes = 500;  // 10 s, then the item registers anyway

constexpr const char* kItemXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewStatus"><arg type="s"/></signal>
    <signal name="NewToolTip"/>
  </interface>
</node>)xml";

// The pixels as the protocol carries them: 32-bit ARGB, big-endian, not
// premultiplied.
std::vector<uint8_t> argb_big_endian(GdkPixbuf* pixbuf, int& width, int& height) {
  width = gdk_pixbuf_get_width(pixbuf);
  height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guint8* p = pixels + y * stride + x * channels;
      uint8_t* q = &out[(static_cast<size_t>(y) * width + x) * 4];
      q[0] = channels == 4 ? p[3] : 255;
      q[1] = p[0];
      q[2] = p[1];
      q[3] = p[2];
    }
  }
  return out;
}

}  // namespace

class StatusNotifierItem {
 public:
  StatusNotifierItem(GDBusConnection* connection, StatusNotifierSpec spec)
      : connection_(G_DBUS_CONNECTION(g_object_ref(connection))), spec_(std::move(spec)), cancel_(g_cancellable_new()) {
    g_object_ref_sink(spec_.menu);
    if (spec_.icon) pixels_ = argb_big_endian(spec_.icon, icon_width_, icon_height_);
    spec_.icon = nullptr;
    int number = ++items_made();
    name_ = fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), number);
    menu_path_ = fmt::format("{}{}", kMenuPathPrefix, number);
  }

  ~StatusNotifierItem() {
    g_cancellable_cancel(cancel_.get());
    for (guint* source : {&retry_, &probe_, &verify_}) {
      if (*source != 0) g_source_remove(std::exchange(*source, 0u));
    }
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (unregistered_ != 0) g_dbus_connection_signal_unsubscribe(connection_.get(), unregistered_);
    if (owned_ != 0) g_bus_unown_name(owned_);
    if (object_ != 0) g_dbus_connection_unregister_object(connection_.get(), object_);
    if (info_) g_dbus_node_info_unref(info_);
    server_.reset();
    g_object_unref(spec_.menu);
  }

  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  Result<void, std::string> start() {
    GError* raw = nullptr;
    info_ = g_dbus_node_info_new_for_xml(kItemXml, &raw);
    GErrorOwned error(raw);
    if (!info_) return Err(std::string("the tray item's interface: ") + error->message);
    GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
    object_ = g_dbus_connection_register_object(connection_.get(), kItemPath, info_->interfaces[0], &vtable, this,
                                                nullptr, &raw);
    error.reset(raw);
    if (object_ == 0) return Err(std::string("cannot export the tray item: ") + error->message);

    server_.reset(dbusmenu_server_new(menu_path_.c_str()));
    DbusmenuMenuitem* root = dbusmenu_gtk_parse_menu_structure(spec_.menu);
    dbusmenu_server_set_root(server_.get(), root);
    g_object_unref(root);
    probe_menu();

    owned_ = g_bus_own_name_on_connection(connection_.get(), name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                          on_name_acquired, on_name_lost, this, nullptr);
    unregistered_ = g_dbus_connection_signal_subscribe(connection_.get(), nullptr, kWatcherInterface,
                                                       "StatusNotifierItemUnregistered", kWatcherPath, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, on_unregistered, this, nullptr);
    watch_ = g_bus_watch_name_on_connection(connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            on_watcher_appeared, on_watcher_vanished, this, nullptr);
    return {};
  }

 private:
  static int& items_made() {
    static int made = 0;
    return made;
  }

  // --- the item's object ---------------------------------------------------

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer) {
    // The menu is the item (ItemIsMenu): hosts show it for any click, so
    // activation does nothing more.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                               gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    std::string_view property = name;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(self->spec_.id.c_str());
    if (property == "Title") return g_variant_new_string(self->spec_.title.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconName") return g_variant_new_string(self->spec_.icon_png.stem().c_str());
    if (property == "IconThemePath") return g_variant_new_string(self->spec_.icon_png.parent_path().c_str());
    if (property == "IconPixmap") return self->pixmaps();
    if (property == "AttentionIconName" || property == "OverlayIconName") return g_variant_new_string("");
    if (property == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", self->pixmaps(), self->spec_.title.c_str(), "");
    }
    if (property == "ItemIsMenu") return g_variant_new_boolean(TRUE);
    if (property == "Menu") return g_variant_new_object_path(self->menu_path_.c_str());
    return nullptr;
  }

  GVariant* pixmaps() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (!pixels_.empty()) {
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels_.data(), pixels_.size(), 1);
      g_variant_builder_add(&builder, "(ii@ay)", icon_width_, icon_height_, bytes);
    }
    return g_variant_builder_end(&builder);
  }

  // --- the menu's export ---------------------------------------------------

  void probe_menu() {
    g_dbus_connection_call(connection_.get(), g_dbus_connection_get_unique_name(connection_.get()), menu_path_.c_str(),
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           5000, cancel_.get(), on_menu_probed, this);
  }

  static void on_menu_probed(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    GErrorOwned error(raw);
    if (reply) g_variant_unref(reply);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = static_cast<StatusNotifierItem*>(data);
    if (!reply && ++self->menu_probes_ < kMaxMenuProbes) {
      self->probe_ = g_timeout_add(kMenuProbeMs, on_probe_again, self);
      return;
    }
    if (!reply) log::info(kWindowsLog, "the tray menu was not exported: {}", error->message);
    self->menu_ready_ = true;
    self->register_when_ready();
  }

  static gboolean on_probe_again(gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->probe_ = 0;
    self->probe_menu();
    return G_SOURCE_REMOVE;
  }

  // --- the registration ----------------------------------------------------

  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->name_owned_ = true;
    self->register_when_ready();
  }

  // The name is ours alone (pid and count); lost only with the bus, when
  // the item's registration goes too.
  static void on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    if (self->name_owned_) log::info(kWindowsLog, "the tray item lost its bus name {}", name);
    self->name_owned_ = false;
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->watcher_owner_ = owner;
    self->registered_ = false;
    self->retries_ = 0;
    self->stop_retrying();
    // Taken from here on unless the watcher refuses: the watcher lists the
    // item before its answer is back here, and a legacy icon docked in the
    // meantime (xfce4-panel takes the tray selection then too) would be a
    // second icon until that answer.
    self->report(true);
    self->register_when_ready();
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->watcher_owner_.clear();
    self->registered_ = false;
    self->stop_retrying();
    self->report(false);
  }

  void stop_retrying() {
    if (retry_ != 0) g_source_remove(std::exchange(retry_, 0u));
    if (verify_ != 0) g_source_remove(std::exchange(verify_, 0u));
  }

  void register_when_ready() {
    if (!menu_ready_ || !name_owned_ || watcher_owner_.empty() || registered_ || registering_ || retry_ != 0) return;
    registering_ = true;
    // Sent to the watcher's unique name: a reply from a watcher that has
    // since gone is recognised as such.
    auto* call = new Call{this, watcher_owner_};
    g_dbus_connection_call(connection_.get(), watcher_owner_.c_str(), kWatcherPath, kWatcherInterface,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", name_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, cancel_.get(), on_registered, call);
  }

  struct Call {
    StatusNotifierItem* self;
    std::string watcher;
  };

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    GErrorOwned error(raw);
    if (reply) g_variant_unref(reply);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = call->self;
    self->registering_ = false;
    if (call->watcher != self->watcher_owner_) {
      self->register_when_ready();  // another watcher came meanwhile
      return;
    }
    if (!reply) {
      self->report(false);
      if (self->retries_ == kMaxRetries) {
        log::warn(kWindowsLog, "the desktop's panel did not take the tray icon: {}", error->message);
        return;
      }
      // Not logged: gtk-sni-tray's watcher, just started, owns its name
      // before its object answers, and refuses the first registration with
      // UnknownObject (an empty error body, its D-Bus library's); the next
      // one, a second later, is taken.
      self->retry_ = g_timeout_add(kFirstRetryMs << self->retries_++, on_retry, self);
      return;
    }
    // Taken. (IsStatusNotifierHostRegistered is not asked: gtk-sni-tray's
    // watcher, just restarted, answered false in 1 of 4 restarts, its host
    // registering a moment later; a legacy icon shown meanwhile would dock
    // beside the item in a panel that hosts both.)
    self->registered_ = true;
    self->report(true);
    self->verify_ = g_timeout_add(kVerifyMs, on_verify, self);
  }

  // A watcher that accepted the registration but does not list the item a
  // second later is asked again. (Added for a gtk-sni-tray restart whose
  // watcher listed nothing after accepting; that process was later seen to
  // end by itself as it starts, so this may never be what saves an icon.)
  static gboolean on_verify(gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->verify_ = 0;
    auto* call = new Call{self, self->watcher_owner_};
    g_dbus_connection_call(
        self->connection_.get(), self->watcher_owner_.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherInterface, "RegisteredStatusNotifierItems"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, self->cancel_.get(), on_listed, call);
    return G_SOURCE_REMOVE;
  }

  // A watcher that drops the item while the item is still there is asked to
  // take it again, within the same bounded retries as a refusal.
  static void on_unregistered(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                              GVariant* parameters, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    const gchar* entry = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
    g_variant_get(parameters, "(&s)", &entry);
    if (!self->registered_ || !sender || self->watcher_owner_ != sender || !self->names_this_item(entry)) return;
    log::info(kWindowsLog, "the desktop's panel dropped the tray icon; registering it again");
    self->registered_ = false;
    self->report(false);
    if (self->retries_ == kMaxRetries) return;
    self->stop_retrying();
    self->retry_ = g_timeout_add(kFirstRetryMs << self->retries_++, on_retry, self);
  }

  bool names_this_item(const char* entry) const {
    const char* unique = g_dbus_connection_get_unique_name(connection_.get());
    return g_strstr_len(entry, -1, name_.c_str()) != nullptr || (unique && g_str_has_prefix(entry, unique));
  }

  static void on_listed(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    GErrorOwned error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = call->self;
    // A watcher that cannot list its items is taken at its word.
    bool listed = reply == nullptr;
    if (reply) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) listed = true;
      for (gsize i = 0; !listed && i < g_variant_n_children(value); ++i) {
        const gchar* entry = nullptr;
        g_variant_get_child(value, i, "&s", &entry);
        listed = self->names_this_item(entry);
      }
      g_variant_unref(value);
      g_variant_unref(reply);
    }
    if (listed || call->watcher != self->watcher_owner_ || !self->registered_) return;
    log::info(kWindowsLog, "the desktop's panel lost the tray icon; registering it again");
    self->registered_ = false;
    self->register_when_ready();
  }

  static gboolean on_retry(gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->retry_ = 0;
    self->register_when_ready();
    return G_SOURCE_REMOVE;
  }

  void report(bool taken) {
    if (reported_ && taken == taken_) return;
    reported_ = true;
    taken_ = taken;
    if (spec_.on_taken) spec_.on_taken(taken);
  }

  GObjectRef<GDBusConnection> connection_;
  StatusNotifierSpec spec_;
  GObjectRef<GCancellable> cancel_;
  std::vector<uint8_t> pixels_;
  int icon_width_ = 0, icon_height_ = 0;
  std::string name_;
  std::string menu_path_;
  GDBusNodeInfo* info_ = nullptr;
  GObjectRef<DbusmenuServer> server_;
  guint object_ = 0, owned_ = 0, watch_ = 0, unregistered_ = 0;
  guint retry_ = 0, probe_ = 0, verify_ = 0;
  int retries_ = 0, menu_probes_ = 0;
  bool menu_ready_ = false, name_owned_ = false, registering_ = false, registered_ = false;
  std::string watcher_owner_;  // the watcher's unique name; empty while none is there
  bool reported_ = false, taken_ = false;
};

Result<std::shared_ptr<StatusNotifierItem>, std::string> start_status_notifier_item(GDBusConnection* connection,
                                                                                    StatusNotifierSpec spec) {
  auto item = std::make_shared<StatusNotifierItem>(connection, std::move(spec));
  auto started = item->start();
  if (!started) return Err(std::move(started).error());
  return item;
}

}  // namespace tavik::platform
