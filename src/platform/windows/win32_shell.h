#pragma once
// The application shell over Win32: one top-level window per label, each
// holding one web view that carries the window's label, loads its page from
// the program's own origin and talks to the back end through the page
// bridge. The web view comes from a factory (WebView2 in the program).

#include <memory>
#include <string>

#include "core/result.h"
#include "platform/desktop_shell.h"
#include "platform/windows/web_view.h"

namespace tavik::platform {

// The calling thread becomes the main thread.
Result<std::unique_ptr<DesktopShell>, std::string> create_win32_shell_with(ShellConfig config,
                                                                           WebViewHostFactory web_views);

// The web views of the program: WebView2, or the reason there is none.
WebViewHostFactory webview2_host_factory();

}  // namespace tavik::platform
