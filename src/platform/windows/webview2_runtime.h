#pragma once
// Finding the installed WebView2 Runtime and the entry point that creates
// its environment: WebView2Loader.dll when it ships beside the program, else
// the runtime's own DLL.

#include <windows.h>

#include <string>

#include "core/result.h"
#include "platform/windows/owners.h"
#include "platform/windows/webview2_abi.h"

namespace tavik::platform {

// What start-up shows when there is no runtime.
inline constexpr std::string_view kNoWebView2Runtime =
    "the Microsoft Edge WebView2 Runtime is not installed, and Tavik shows its windows with it; install it from "
    "https://developer.microsoft.com/microsoft-edge/webview2/ and start Tavik again";

struct WebView2Runtime {
  std::string version;
  LibraryOwned library;
  wv2::CreateEnvironmentWithOptionsFn create_with_options = nullptr;  // the loader's
  wv2::CreateEnvironmentInternalFn create_internal = nullptr;         // the runtime DLL's
};

Result<WebView2Runtime, std::string> find_webview2_runtime();

}  // namespace tavik::platform
