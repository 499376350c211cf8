#pragma once
// The tray icon as a StatusNotifier item on the session bus, for panels that
// host such items (xfce4-panel's status tray, KDE, gtk-sni-tray, ...): the
// item object at /StatusNotifierItem under a name of its own
// (org.kde.StatusNotifierItem-<pid>-1), its GTK menu exported through
// libdbusmenu at /MenuBar/<n>, and a registration with the
// org.kde.StatusNotifierWatcher each time one appears on the bus.
//
// The item counts as taken from the moment a watcher appears until the
// watcher refuses it; on_taken hears
// each change (false while no watcher is there, while a registration is
// refused, and when the watcher goes). A refused registration is tried again
// after 1, 2, 4, 8 and 16 s.
//
// Main (GTK) thread only: the bus callbacks run in the main context.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"

namespace tavik::platform {

struct StatusNotifierSpec {
  std::string id;
  std::string title;
  std::filesystem::path icon_png;  // the icon as a file, for hosts that read IconName
  GdkPixbuf* icon = nullptr;       // the icon's pixels, for hosts that read IconPixmap (not kept)
  GtkWidget* menu = nullptr;       // a GtkMenu, referenced for the item's life
  // Called with each change of whether a watcher has taken the item; the
  // first call comes once the bus has said whether a watcher is there.
  std::function<void(bool taken)> on_taken;
};

class StatusNotifierItem;

// Starts the item on `connection` (the session bus); the item stays until the
// process ends. An error when the item's objects cannot be exported.
Result<std::shared_ptr<StatusNotifierItem>, std::string> start_status_notifier_item(GDBusConnection* connection,
                                                                                    StatusNotifierSpec spec);

}  // namespace tavik::platform
