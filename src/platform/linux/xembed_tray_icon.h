#pragma once
// The legacy tray icon, for notification areas that embed icons (XEmbed, the
// freedesktop system tray protocol: lxpanel, tint2, trayer, xfce4-panel's
// status tray, ...). A window of its own on an X connection of its own, so
// that a tray that goes takes nothing of GTK's with it: a tray killed
// without cleaning up leaves the X server to destroy the docked window with
// the tray's own, and this icon then makes a new window and docks it again
// as soon as a tray manager is there (the owner of _NET_SYSTEM_TRAY_S<n>; a
// new one announces itself with a MANAGER message on the root window).
// Either button opens the menu at the pointer.
//
// Main (GTK) thread only: the X connection is read in the main context.

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "core/result.h"

namespace tavik::platform {

class XEmbedTrayIcon {
 public:
  virtual ~XEmbedTrayIcon() = default;
  // Shown: docked into the tray whenever one is there. Hidden: no window.
  virtual void set_shown(bool shown) = 0;
  // The icon's window while it exists (docked or on its way), else 0.
  virtual unsigned long window() const = 0;
};

// Connects to GDK's display. `icon` is referenced, `menu` (a GtkMenu) too.
// The icon starts hidden.
Result<std::unique_ptr<XEmbedTrayIcon>, std::string> make_xembed_tray_icon(GdkPixbuf* icon, GtkWidget* menu,
                                                                           std::string title);

}  // namespace tavik::platform
