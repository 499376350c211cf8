/*
 * Builds the Linux tray from a TraySpec. It checks the pixels against the size, writes them as a
 * PNG into a private runtime folder that is removed at exit, and builds a GTK menu whose items
 * pass their id to the spec's on_menu. One copy of the pixels and the one menu feed both an XEmbed
 * icon and a StatusNotifier item, and either may fail while a tray is still returned. The item's
 * on_taken callback hides the legacy icon while a watcher holds the item; with no bus or no item,
 * the legacy icon is shown at once.
 */
#include "platform/linux/desktop_tray.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "core/exit_tasks.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/os_error.h"
#include "platform/linux/log_targets.h"
#include "platform/linux/owners.h"
#include "platform/linux/status_notifier_item.h"
#include "platform/linux/xembed_tray_icon.h"
#include "platform/paths.h"

namespace tavik::platform {

namespace {

constexpr const char* kIconName = "tavik-tray";

// A folder only this user can read, for the icon file.
Result<std::filesystem::path, std::string> icon_folder() {
  auto runtime = private_runtime_dir(kAppIdentifier);
  if (!runtime) return Err("no folder for the tray icon: " + runtime.error());
  std::filesystem::path dir = *runtime / std::string(kAppIdentifier);
  // EEXIST is accepted, so a folder left by an earlier run is reused.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Err(fmt::format("cannot make the tray icon folder {}: {}", dir.string(), os_error_text(errno)));
  }
  // Runs even on a folder that already existed, because mkdir's mode is filtered by the umask and
  // an existing folder may carry other bits.
  if (::chmod(dir.c_str(), 0700) != 0) {
    return Err(fmt::format("cannot make the tray icon folder {} private: {}", dir.string(), os_error_text(errno)));
  }
  return dir;
}

class DesktopTray : public TrayIcon {
 public:
  // Only entries that are not separators are in the map, keyed by entry id.
  explicit DesktopTray(std::map<std::string, GtkWidget*> items) : items_(std::move(items)) {}

  // The legacy icon is shown while no watcher has taken the item; on_taken
  // reaches it through this object, which outlives the item (declared after).
  std::unique_ptr<XEmbedTrayIcon> legacy;
  std::shared_ptr<StatusNotifierItem> item;

  void set_item_text(std::string_view id, std::string text) override {
    auto it = items_.find(std::string(id));
    // An id with no menu item is ignored without error.
    if (it == items_.end()) return;
    // Owned by the idle source: the destroy notify deletes it after the callback runs once
    // (G_SOURCE_REMOVE), or if the source is removed before running.
    struct Change {
      GtkWidget* item;
      std::string text;
    };
    // GTK widgets belong to the main thread.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Change*>(data);
          gtk_menu_item_set_label(GTK_MENU_ITEM(c->item), c->text.c_str());
          return G_SOURCE_REMOVE;
        },
        new Change{it->second, std::move(text)}, [](gpointer data) { delete static_cast<Change*>(data); });
  }

 private:
  std::map<std::string, GtkWidget*> items_;
};

// One per clickable item, holding its own copy of on_menu and the id; the signal's closure notify
// deletes it.
struct MenuHandler {
  std::function<void(const std::string&)> on_menu;
  std::string id;
};

}  // namespace

Result<std::shared_ptr<TrayIcon>, std::string> create_desktop_tray(TraySpec spec) {
  // For example, a 16×16 icon needs 16 * 16 * 4 = 1024 bytes. Width 0 is refused even though an
  // empty buffer would then match.
  if (spec.rgba.size() != static_cast<size_t>(spec.width) * spec.height * 4 || spec.width == 0) {
    return Err(std::string("the tray icon's pixels do not match its size"));
  }
  auto dir = icon_folder();
  if (!dir) return Err(dir.error());

  // Wraps the spec's bytes without copying them (no destroy function), as 8-bit RGBA rows of width
  // * 4 bytes, so it is valid only while spec lives.
  GObjectRef<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(spec.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                        static_cast<int>(spec.width), static_cast<int>(spec.height),
                                                        static_cast<int>(spec.width * 4), nullptr, nullptr));
  std::filesystem::path png = *dir / (std::string(kIconName) + ".png");
  GError* raw_error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf.get(), png.c_str(), "png", &raw_error, nullptr);
  GErrorOwned error(raw_error);
  if (!saved) return Err(std::string(error ? error->message : "cannot write the tray icon"));
  // The file and its folder live only while the program runs.
  auto remove_icon = [png, dir = *dir] {
    ::unlink(png.c_str());
    ::rmdir(dir.c_str());  // only once empty
  };
  // If no exit task can be registered, the file is removed now, so the icon never outlives the
  // program.
  if (!add_exit_task(remove_icon)) {
    remove_icon();
    return Err(std::string("the program is ending"));
  }

  GtkWidget* menu = gtk_menu_new();
  std::map<std::string, GtkWidget*> items;
  for (const auto& entry : spec.menu) {
    GtkWidget* item =
        entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
    // Separators get no id entry, no sensitivity setting and no activate handler.
    if (!entry.separator) {
      gtk_widget_set_sensitive(item, entry.enabled);
      items[entry.id] = item;
      g_signal_connect_data(
          item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* h = static_cast<MenuHandler*>(data);
            if (h->on_menu) h->on_menu(h->id);
          }),
          new MenuHandler{spec.on_menu, entry.id},
          [](gpointer data, GClosure*) { delete static_cast<MenuHandler*>(data); }, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);

  // Sinks the menu's floating reference, so menu_ref owns it and drops that reference when this
  // function returns.
  GObjectRef<GtkWidget> menu_ref(GTK_WIDGET(g_object_ref_sink(menu)));
  // Its own copy of the pixels: the spec's are the caller's.
  GObjectRef<GdkPixbuf> icon(gdk_pixbuf_copy(pixbuf.get()));

  // Made before either icon, so that on_taken can capture the legacy icon's pointer from it.
  auto tray = std::make_shared<DesktopTray>(std::move(items));
  // Without an X display (or a tray) the item alone serves, and the other
  // way round without a session bus; the program runs on either way.
  auto legacy = make_xembed_tray_icon(icon.get(), menu_ref.get(), spec.tooltip);
  if (legacy) {
    tray->legacy = std::move(*legacy);
  } else {
    // Only logged: the StatusNotifier item may still serve.
    log::info(kWindowsLog, "no legacy tray icon: {}", legacy.error());
  }
  GError* raw_bus_error = nullptr;
  GObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_bus_error));
  GErrorOwned bus_error(raw_bus_error);
  if (!bus) {
    log::warn(kWindowsLog, "no session bus for the tray icon: {}", bus_error ? bus_error->message : "unknown");
    // With no bus, no watcher can ever take an item, so the legacy icon is the only one and is
    // shown now.
    if (tray->legacy) tray->legacy->set_shown(true);
    return std::shared_ptr<TrayIcon>(tray);
  }
  StatusNotifierSpec item_spec{
      .id = spec.id,
      .title = spec.tooltip,
      .icon_png = png,
      .icon = icon.get(),
      .menu = menu_ref.get(),
      .on_taken =
          [legacy = tray->legacy.get()](bool taken) {
            // The pointer is null when no legacy icon was made; then there is nothing to show or
            // hide.
            if (legacy) legacy->set_shown(!taken);
          },
  };
  auto item = start_status_notifier_item(bus.get(), std::move(item_spec));
  if (!item) {
    log::warn(kWindowsLog, "no StatusNotifier tray item: {}", item.error());
    // The item failed, so as with no bus the legacy icon is shown for good.
    if (tray->legacy) tray->legacy->set_shown(true);
    return std::shared_ptr<TrayIcon>(tray);
  }
  tray->item = std::move(*item);
  return std::shared_ptr<TrayIcon>(tray);
}

}  // namespace tavik::platform
