#pragma once
// The tray on Linux: a StatusNotifier item on the session bus for panels that
// host such items, and a legacy (XEmbed) icon for notification areas that
// only embed, shown only while no StatusNotifier watcher has taken the item.
// One icon at a time, whichever kind of tray is there, and again after a
// tray restarts.

#include "platform/tray_icon.h"

namespace tavik::platform {

// Must run on the GTK main thread. The icon is also written as a PNG into a
// private runtime folder, for panels that read StatusNotifier icons by name;
// the title serves as the tooltip.
Result<std::shared_ptr<TrayIcon>, std::string> create_desktop_tray(TraySpec spec);

}  // namespace tavik::platform
