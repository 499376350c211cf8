#pragma once
// Keeps the tray's indicator registered with the desktop's StatusNotifier
// watcher. libayatana-appindicator registers its item only when it sees the
// watcher appear; if it sees the watcher before its own session-bus fetch has
// finished, it never registers and the panel shows no icon. So the watcher's
// name is watched here too: while a watcher is there and the indicator has not
// reported itself connected, the indicator is made anew after a wait that
// doubles each time, a bounded number of times.
//
// Main (GTK) thread only.

#include <libayatana-appindicator/app-indicator.h>

#include <functional>
#include <string>

#include "core/result.h"

namespace tavik::platform {

// Makes the indicator set up to be shown (icon, title, menu, active), or null.
using IndicatorMaker = std::function<AppIndicator*()>;

// Makes the first indicator and starts watching. The registration and its
// indicator are kept for the life of the process, as the icon is.
Result<void, std::string> keep_indicator_registered(IndicatorMaker make);

}  // namespace tavik::platform
