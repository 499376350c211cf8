#pragma once
// The Win32 styles of a shell window from its options.

#include <windows.h>

#include "platform/app_shell.h"

namespace tavik::platform {

struct WindowStyles {
  DWORD style = 0;
  DWORD ex_style = 0;
};

WindowStyles window_styles(const WindowOptions& options);

}  // namespace tavik::platform
