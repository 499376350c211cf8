// The real tray on a private display and session bus. With a stand-in
// StatusNotifier watcher the menu is read and clicked over D-Bus, as a
// desktop's panel would; in an XEmbed notification area (trayer) the legacy
// icon docks and is clicked.
#include <gio/gio.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/desktop_tray.h"
#include "platform/linux/tray_icon_count.h"
#include "support/child_process.h"
#include "support/display.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"
#include "windows/tray.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtkx.h>

namespace tavik {
namespace {

constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// A stand-in StatusNotifier watcher on the test's own connection; it may
// refuse the first registrations, as a watcher still starting up would.
class StandInWatcher {
 public:
  StandInWatcher(GDBusConnection* connection, int refusals) : connection_(connection), refusals_(refusals) {
    info_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
    object_ = g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info_->interfaces[0], &vtable,
                                                this, nullptr, nullptr);
  }
  ~StandInWatcher() {
    if (name_ != 0) g_bus_unown_name(name_);
    if (object_ != 0) g_dbus_connection_unregister_object(connection_, object_);
    g_dbus_node_info_unref(info_);
  }
  StandInWatcher(const StandInWatcher&) = delete;
  StandInWatcher& operator=(const StandInWatcher&) = delete;

  bool ready() const { return object_ != 0; }

  // Takes the watcher's name; true once the bus has given it.
  bool claim();
  // Gives the name up, as a watcher that ends does.
  void release() {
    if (name_ != 0) g_bus_unown_name(std::exchange(name_, 0u));
  }

  std::string item_sender;  // empty until an item has registered
  std::string item_path;

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* w = static_cast<StandInWatcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      if (w->refusals_ > 0) {
        --w->refusals_;
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "not yet");
        return;
      }
      const gchar* service;
      g_variant_get(params, "(&s)", &service);
      w->item_sender = sender;
      w->item_path = service[0] == '/' ? service : "/StatusNotifierItem";
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                               gpointer) {
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  GDBusConnection* connection_;
  int refusals_;
  GDBusNodeInfo* info_ = nullptr;
  guint object_ = 0;
  guint name_ = 0;
};

template <class Done>
void iterate_until(Done done, std::chrono::seconds limit = std::chrono::seconds(15)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool StandInWatcher::claim() {
  bool owned = false;
  name_ = g_bus_own_name_on_connection(
      connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer d) { *static_cast<bool*>(d) = true; }, nullptr, &owned, nullptr);
  iterate_until([&] { return owned; });
  return owned;
}
// Whether an item has taken its StatusNotifierItem-<pid>-<n> name.
bool item_name_owned(GDBusConnection* connection) {
  GVariant* names = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!names) return false;
  bool owned = false;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(names, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) owned = owned || g_str_has_prefix(name, "org.kde.StatusNotifierItem-");
  g_variant_iter_free(iter);
  g_variant_unref(names);
  return owned;
}

// Labels of the top-level menu entries, from a dbusmenu layout.
std::vector<std::pair<int, std::string>> labels(GVariant* layout) {
  std::vector<std::pair<int, std::string>> out;
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id;
    GVariant* props;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    const gchar* type = nullptr;
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "type", "&s", &type);
    gboolean enabled = TRUE;
    g_variant_lookup(props, "enabled", "b", &enabled);
    std::string text = type && std::string(type) == "separator" ? "---" : (label ? label : "");
    if (!enabled) text += " (disabled)";
    out.emplace_back(id, text);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  return out;
}

// When the watcher shows up, and how it takes the item.
struct Arrangement {
  const char* name;
  // The watcher starts after the tray, once the tray's item is on the bus.
  bool watcher_later = false;
  // The item registers, the watcher goes and comes back (a panel restarted).
  bool watcher_comes_again = false;
  int refusals = 0;
};
void PrintTo(const Arrangement& arrangement, std::ostream* os) { *os << arrangement.name; }

class DesktopTrayWatcher : public ::testing::TestWithParam<Arrangement> {};

TEST_P(DesktopTrayWatcher, RegistersShowsItsMenuAndReportsClicks) {
  const Arrangement& arrangement = GetParam();
  test::PrivateDisplay display;
  test::PrivateSessionBus bus;
  test::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(conn, nullptr);
  StandInWatcher watcher(conn, arrangement.refusals);
  ASSERT_TRUE(watcher.ready());
  if (!arrangement.watcher_later) {
    ASSERT_TRUE(watcher.claim());
  }

  // The program's own tray: its menu, its icon, its handler.
  auto shell = std::make_shared<test::FakeShell>();
  TraySpec spec = tray_spec(shell, "KEY_RIGHTCTRL");
  auto tray = platform::create_desktop_tray(spec);
  ASSERT_TRUE(tray.ok()) << tray.error();
  EXPECT_TRUE(std::filesystem::exists(runtime / "com.tavik.desktop" / "tavik-tray.png"));
  if (arrangement.watcher_later) {
    iterate_until([&] { return item_name_owned(conn); });
    ASSERT_TRUE(item_name_owned(conn)) << "the item never took its bus name";
    ASSERT_TRUE(watcher.claim());
  }

  iterate_until([&] { return !watcher.item_sender.empty(); }, std::chrono::seconds(60));
  ASSERT_FALSE(watcher.item_sender.empty()) << "the item never registered";
  if (arrangement.watcher_comes_again) {
    watcher.item_sender.clear();
    watcher.release();
    ASSERT_TRUE(watcher.claim());
    iterate_until([&] { return !watcher.item_sender.empty(); }, std::chrono::seconds(60));
    ASSERT_FALSE(watcher.item_sender.empty()) << "the item never registered with the watcher that came back";
  }

  // A panel's view, from a connection of its own on another thread.
  std::atomic<bool> done{false};
  std::string title;
  std::vector<std::pair<int, std::string>> menu;
  std::thread panel([&] {
    GDBusConnection* c =
        g_dbus_connection_new_for_address_sync(bus.address().c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    // A string (or object path) property of the item; empty when unanswered.
    auto string_property = [&](const char* prop) {
      std::string text;
      if (GVariant* reply = g_dbus_connection_call_sync(
              c, watcher.item_sender.c_str(), watcher.item_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
              g_variant_new("(ss)", "org.kde.StatusNotifierItem", prop), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
              nullptr, nullptr)) {
        GVariant* v;
        g_variant_get(reply, "(v)", &v);
        text = g_variant_get_string(v, nullptr);
        g_variant_unref(v);
        g_variant_unref(reply);
      }
      return text;
    };
    title = string_property("Title");
    std::string menu_path = string_property("Menu");
    if (!menu_path.empty()) {
      GVariant* layout =
          g_dbus_connection_call_sync(c, watcher.item_sender.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                                      "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (layout) {
        menu = labels(layout);
        g_variant_unref(layout);
      }
      for (const auto& [id, text] : menu) {
        if (text == "Settings\u2026" || text == "Quit Tavik") {
          GVariant* r =
              g_dbus_connection_call_sync(c, watcher.item_sender.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                                          "Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u),
                                          nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
          if (r) g_variant_unref(r);
        }
      }
    }
    g_object_unref(c);
    done = true;
  });
  iterate_until([&] { return done.load() && !shell->created.empty() && shell->exit_code.has_value(); });
  panel.join();

  EXPECT_EQ(title, "Tavik");
  std::vector<std::string> texts;
  for (auto& [id, text] : menu) texts.push_back(text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Hold Right Ctrl to talk (disabled)", "---", "Settings\u2026", "Quit Tavik"}));
  ASSERT_EQ(shell->created.size(), 1u) << "\"Settings\u2026\" opens the settings window";
  EXPECT_EQ(shell->created[0].label, "settings");
  EXPECT_EQ(shell->exit_code, 0) << "\"Quit Tavik\" ends the program";
}

INSTANTIATE_TEST_SUITE_P(Arrangements, DesktopTrayWatcher,
                         ::testing::Values(Arrangement{.name = "WatcherFirst"},
                                           Arrangement{.name = "WatcherLater", .watcher_later = true},
                                           Arrangement{.name = "WatcherComesAgain", .watcher_comes_again = true},
                                           Arrangement{.name = "FirstRegistrationRefused", .refusals = 1}),
                         [](const ::testing::TestParamInfo<Arrangement>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tavik

namespace tavik {
namespace {

// No StatusNotifier host and no XEmbed tray at all: the program runs on.
TEST(DesktopTray, WithoutAWatcherTheProgramRunsOn) {
  test::PrivateDisplay display;
  test::PrivateSessionBus bus;
  test::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  TraySpec spec = tray_spec(std::make_shared<test::FakeShell>(), "KEY_RIGHTCTRL");
  auto tray = platform::create_desktop_tray(spec);
  ASSERT_TRUE(tray.ok()) << tray.error();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  (*tray)->set_item_text("hint", "Hold F9 to talk");
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
}

// The toolkit's warnings and criticals, as the program would log them.
void keep_message(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer out) {
  static_cast<std::vector<std::string>*>(out)->push_back(std::string(domain ? domain : "") + ": " + message);
}

// Whether the legacy tray icon's window exists, docked or not.
bool legacy_icon_exists() { return !test::legacy_icons(getenv("DISPLAY")).empty(); }

// The shown pop-up window that holds a menu; null when none is shown.
GtkWidget* shown_menu() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    auto* widget = GTK_WIDGET(l->data);
    if (!GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(widget))) || !gtk_widget_get_mapped(widget)) continue;
    // Shown on the server too.
    XWindowAttributes a{};
    Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    if (XGetWindowAttributes(dpy, gdk_x11_window_get_xid(gtk_widget_get_window(widget)), &a) &&
        a.map_state == IsViewable)
      found = widget;
  }
  g_list_free(toplevels);
  return found;
}

// No StatusNotifier host but an XEmbed notification area (trayer) on a
// private display, where the tray shows its legacy XEmbed icon.
struct XEmbedTray {
  test::PrivateDisplay display;
  test::PrivateSessionBus bus;
  test::TempDir runtime;
  std::unique_ptr<test::ChildProcess> trayer;
  Display* dpy = nullptr;

  // Whether trayer has taken the notification area.
  bool start() {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    if (!gtk_init_check(nullptr, nullptr)) return false;
    dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    trayer = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"trayer", "--edge", "top", "--widthtype", "pixel", "--width", "200"});
    Atom selection = XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False);
    iterate_until([&] { return XGetSelectionOwner(dpy, selection) != None; });
    return XGetSelectionOwner(dpy, selection) != None;
  }
  // The legacy icon once it sits in the notification area: embedded, mapped
  // by the tray, with the size the tray gave it.
  std::optional<test::LegacyIcon> wait_docked() {
    std::vector<test::LegacyIcon> icons;
    iterate_until([&] { return !(icons = test::docked_legacy_icons(display.name())).empty(); },
                  std::chrono::seconds(30));
    if (icons.empty()) return std::nullopt;
    return icons[0];
  }
};

// The icon docks, and the toolkit finds nothing wrong in how it was made.
TEST(DesktopTray, DocksInAnXEmbedTrayWithoutToolkitWarnings) {
  XEmbedTray desk;
  ASSERT_TRUE(desk.start()) << "trayer took no notification area";
  std::vector<std::string> messages;
  auto levels = GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
  guint gdk_handler = g_log_set_handler("Gdk", levels, keep_message, &messages);
  guint gtk_handler = g_log_set_handler("Gtk", levels, keep_message, &messages);

  auto tray = platform::create_desktop_tray(tray_spec(std::make_shared<test::FakeShell>(), "KEY_RIGHTCTRL"));
  ASSERT_TRUE(tray.ok()) << tray.error();
  ASSERT_TRUE(desk.wait_docked()) << "the icon never docked";
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  g_log_remove_handler("Gdk", gdk_handler);
  g_log_remove_handler("Gtk", gtk_handler);
  EXPECT_EQ(messages, std::vector<std::string>{});
}

// Either button on the docked icon opens the menu, and its entries work; the
// menu closes on Escape. (One menu a test: in a test that opened a second
// menu right after closing the first, the second did not get the keyboard,
// while at a person's pace it does.)
struct IconClick {
  const char* name;
  unsigned button;
  int downs;  // presses of Down before Return; 0: Escape closes the menu
};
void PrintTo(const IconClick& click, std::ostream* os) { *os << click.name; }

class LegacyIconClick : public ::testing::TestWithParam<IconClick> {};

TEST_P(LegacyIconClick, OpensTheMenuWhoseEntriesWork) {
  const unsigned button = GetParam().button;
  const int downs = GetParam().downs;
  XEmbedTray desk;
  ASSERT_TRUE(desk.start()) << "trayer took no notification area";
  auto shell = std::make_shared<test::FakeShell>();
  auto tray = platform::create_desktop_tray(tray_spec(shell, "KEY_RIGHTCTRL"));
  ASSERT_TRUE(tray.ok()) << tray.error();
  auto icon = desk.wait_docked();
  ASSERT_TRUE(icon) << "the icon never docked";
  XTestFakeMotionEvent(desk.dpy, -1, icon->x + icon->width / 2, icon->y + icon->height / 2, 0);
  auto key = [&](KeySym sym) {
    KeyCode code = XKeysymToKeycode(desk.dpy, sym);
    XTestFakeKeyEvent(desk.dpy, code, True, 0);
    XTestFakeKeyEvent(desk.dpy, code, False, 0);
    XFlush(desk.dpy);
  };
  XTestFakeButtonEvent(desk.dpy, button, True, 0);
  XTestFakeButtonEvent(desk.dpy, button, False, 0);
  XFlush(desk.dpy);
  iterate_until([&] { return shown_menu() != nullptr; });
  ASSERT_NE(shown_menu(), nullptr) << "no menu";
  // The hint is disabled: the first entry the keyboard reaches is "Settings…".
  auto selected = [&]() -> std::string {
    GtkWidget* window = shown_menu();
    GtkWidget* item =
        window ? gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(gtk_bin_get_child(GTK_BIN(window)))) : nullptr;
    return item ? gtk_menu_item_get_label(GTK_MENU_ITEM(item)) : "";
  };
  key(XK_Down);
  iterate_until([&] { return !selected().empty(); });
  ASSERT_EQ(selected(), "Settings\u2026") << "the keyboard does not reach the menu";
  if (downs == 0) {
    key(XK_Escape);
    iterate_until([&] { return shown_menu() == nullptr; });
    ASSERT_EQ(shown_menu(), nullptr) << "the menu stayed";
    EXPECT_TRUE(shell->created.empty());
    EXPECT_FALSE(shell->exit_code.has_value());
    return;
  }
  for (int i = 1; i < downs; ++i) {
    std::string before = selected();
    key(XK_Down);
    iterate_until([&] { return selected() != before; });
  }
  key(XK_Return);
  iterate_until([&] { return !shell->created.empty() || shell->exit_code.has_value(); });
  if (downs == 1) {
    ASSERT_EQ(shell->created.size(), 1u) << "\"Settings\u2026\" opens the settings window";
    EXPECT_EQ(shell->created[0].label, "settings");
    EXPECT_FALSE(shell->exit_code.has_value());
  } else {
    EXPECT_EQ(shell->exit_code, 0) << "\"Quit Tavik\" ends the program";
    EXPECT_TRUE(shell->created.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, LegacyIconClick,
                         ::testing::Values(IconClick{"Button1Settings", 1, 1}, IconClick{"Button3Quit", 3, 2},
                                           IconClick{"Button3Escape", 3, 0}),
                         [](const ::testing::TestParamInfo<IconClick>& info) { return std::string(info.param.name); });

// A StatusNotifier host that comes after the fallback: the item registers
// and the legacy icon goes.
TEST(DesktopTray, TheLegacyIconGoesWhenAStatusNotifierHostComes) {
  XEmbedTray desk;
  ASSERT_TRUE(desk.start()) << "trayer took no notification area";
  auto tray = platform::create_desktop_tray(tray_spec(std::make_shared<test::FakeShell>(), "KEY_RIGHTCTRL"));
  ASSERT_TRUE(tray.ok()) << tray.error();
  ASSERT_TRUE(desk.wait_docked()) << "the icon never docked";
  GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(conn, nullptr);
  StandInWatcher watcher(conn, 0);
  ASSERT_TRUE(watcher.ready());
  ASSERT_TRUE(watcher.claim());
  iterate_until([&] { return !watcher.item_sender.empty() && !legacy_icon_exists(); });
  EXPECT_FALSE(watcher.item_sender.empty()) << "the item never registered";
  EXPECT_FALSE(legacy_icon_exists()) << "the legacy icon stayed";
}

// $XDG_RUNTIME_DIR kept from another user (su): the icon goes to the user's
// own fallback folder, as the single-instance socket does.
TEST(DesktopTray, AnotherUsersRuntimeFolderIsPassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder another user's";
  test::PrivateDisplay display;
  test::PrivateSessionBus bus;
  test::TempDir runtime, cache;
  ASSERT_EQ(::chown(runtime.path().c_str(), 65534, 65534), 0);
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto tray = platform::create_desktop_tray(tray_spec(std::make_shared<test::FakeShell>(), "KEY_RIGHTCTRL"));
  unsetenv("XDG_CACHE_HOME");
  ASSERT_TRUE(tray.ok()) << tray.error();
  EXPECT_TRUE(
      std::filesystem::exists(cache / "com.tavik.desktop" / "runtime" / "com.tavik.desktop" / "tavik-tray.png"));
  EXPECT_FALSE(std::filesystem::exists(runtime / "com.tavik.desktop"));
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace
}  // namespace tavik
