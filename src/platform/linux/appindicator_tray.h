#pragma once
// The tray on Linux: a StatusNotifier item through libayatana-appindicator3,
// or a legacy (XEmbed) tray icon where no StatusNotifier host runs.

#include "platform/tray_icon.h"

namespace tavik::platform {

// Must run on the GTK main thread. The icon is written as a PNG into a
// private runtime folder, since the indicator takes a file, not pixels; its
// title serves as the tooltip.
Result<std::shared_ptr<TrayIcon>, std::string> create_appindicator_tray(TraySpec spec);

}  // namespace tavik::platform
