#include "platform/linux/appindicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "core/exit_tasks.h"
#include "core/identity.h"
#include "core/os_error.h"
#include "platform/linux/indicator_registration.h"
#include "platform/linux/owners.h"
#include "platform/paths.h"

namespace tavik::platform {

namespace {

constexpr const char* kIconName = "tavik-tray";

// A folder only this user can read, for the icon file.
Result<std::filesystem::path, std::string> icon_folder() {
  auto runtime = private_runtime_dir(kAppIdentifier);
  if (!runtime) return Err("no folder for the tray icon: " + runtime.error());
  std::filesystem::path dir = *runtime / std::string(kAppIdentifier);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Err(fmt::format("cannot make the tray icon folder {}: {}", dir.string(), os_error_text(errno)));
  }
  if (::chmod(dir.c_str(), 0700) != 0) {
    return Err(fmt::format("cannot make the tray icon folder {} private: {}", dir.string(), os_error_text(errno)));
  }
  return dir;
}

class AppIndicatorTray : public TrayIcon {
 public:
  explicit AppIndicatorTray(std::map<std::string, GtkWidget*> items) : items_(std::move(items)) {}

  void set_item_text(std::string_view id, std::string text) override {
    auto it = items_.find(std::string(id));
    if (it == items_.end()) return;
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

struct MenuHandler {
  std::function<void(const std::string&)> on_menu;
  std::string id;
};

// The legacy tray icon, for a notification area that only embeds (XEmbed):
// made as the library's own fallback makes it, less its
// gtk_status_icon_set_name. That call unrealizes the icon's new window and
// makes it again, and GtkPlug's unmap leaves GtkWindow's count of unanswered
// configure requests behind, so the second window is thawed once more than it
// was frozen: "gdk_window_thaw_toplevel_updates: assertion ... failed" when
// the tray maps it. Either button opens the menu, as in the library's.
void popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer indicator) {
  GtkMenu* menu = app_indicator_get_menu(APP_INDICATOR(indicator));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (menu) gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

GtkStatusIcon* make_status_icon(AppIndicator* indicator) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* icon = gtk_status_icon_new_from_file(app_indicator_get_icon(indicator));
  if (const gchar* title = app_indicator_get_title(indicator)) gtk_status_icon_set_title(icon, title);
  // The program's tray is active from its start to its end.
  gtk_status_icon_set_visible(icon, app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(icon, "popup-menu", G_CALLBACK(popup_menu), indicator);
  g_signal_connect(icon, "activate", G_CALLBACK(+[](GtkStatusIcon* icon, gpointer indicator) {
                     popup_menu(icon, 1, gtk_get_current_event_time(), indicator);
                   }),
                   indicator);
  return icon;
}

// A StatusNotifier host has come: the legacy icon goes.
void drop_status_icon(AppIndicator*, GtkStatusIcon* icon) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(icon, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(icon);
}

// The library's indicator with that fallback in place of its own.
GType indicator_type() {
  static GType type = g_type_register_static_simple(
      APP_INDICATOR_TYPE, "TavikIndicator", sizeof(AppIndicatorClass),
      [](gpointer klass, gpointer) {
        auto* indicator_class = static_cast<AppIndicatorClass*>(klass);
        indicator_class->fallback = make_status_icon;
        indicator_class->unfallback = drop_status_icon;
      },
      sizeof(AppIndicator), nullptr, GTypeFlags(0));
  return type;
}

// What app_indicator_new makes, of the type above.
AppIndicator* new_indicator(const std::string& id, const std::filesystem::path& icon) {
  return static_cast<AppIndicator*>(g_object_new(indicator_type(), "id", id.c_str(), "category", "ApplicationStatus",
                                                 "icon-name", icon.c_str(), nullptr));
}

}  // namespace

Result<std::shared_ptr<TrayIcon>, std::string> create_appindicator_tray(TraySpec spec) {
  if (spec.rgba.size() != static_cast<size_t>(spec.width) * spec.height * 4 || spec.width == 0) {
    return Err(std::string("the tray icon's pixels do not match its size"));
  }
  auto dir = icon_folder();
  if (!dir) return Err(dir.error());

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
  if (!add_exit_task(remove_icon)) {
    remove_icon();
    return Err(std::string("the program is ending"));
  }

  GtkWidget* menu = gtk_menu_new();
  std::map<std::string, GtkWidget*> items;
  for (const auto& entry : spec.menu) {
    GtkWidget* item =
        entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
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

  // The menu outlives each indicator made for it.
  auto menu_ref = std::make_shared<GObjectRef<GtkWidget>>(GTK_WIDGET(g_object_ref_sink(menu)));
  auto made = keep_indicator_registered([id = spec.id, png, title = spec.tooltip, menu_ref]() -> AppIndicator* {
    // The icon by its full path: the legacy icon is made from that file, and
    // with an icon-theme path instead the library reads past the end of GTK's
    // search-path list.
    AppIndicator* indicator = new_indicator(id, png);
    if (!indicator) return nullptr;
    app_indicator_set_title(indicator, title.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu_ref->get()));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return indicator;
  });
  if (!made) return Err(std::move(made).error());
  return std::shared_ptr<TrayIcon>(std::make_shared<AppIndicatorTray>(std::move(items)));
}

}  // namespace tavik::platform
