#pragma once
// The recording indicator: created once, hidden, by the setup hook; shown,
// placed and hidden later as the dictation status changes.

#include <string>

#include "core/result.h"
#include "platform/app_shell.h"

namespace tavik {

// Transparent (window and web view), undecorated, kept above, never focused,
// on every workspace, without a taskbar entry or a shadow; created hidden and
// not centred.
WindowOptions indicator_window_options();

Result<void, std::string> create_indicator_window(AppShell& shell);

}  // namespace tavik
