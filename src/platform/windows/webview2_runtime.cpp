/*
 * Finds the installed WebView2 Runtime and a function that creates its environment.
 * find_webview2_runtime first asks the registry for a version through installed_version, and fails
 * with the not-installed message when there is none. It then prefers the
 * CreateCoreWebView2EnvironmentWithOptions export of a WebView2Loader.dll found by the normal DLL
 * search. Only when that DLL or its export is missing does it load the runtime's own DLL through
 * runtime_dll and take that DLL's internal entry point. The returned WebView2Runtime keeps the
 * loaded library together with the function pointer taken from it.
 */
#include "platform/windows/webview2_runtime.h"

#include <fmt/format.h>

#include <optional>

#include "platform/windows/wide_text.h"

namespace tavik::platform {

namespace {

constexpr wchar_t kRuntimeGuid[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Reads in two passes: the first call only learns the size in bytes, terminator included, and the
// second fills a buffer one wchar_t longer. For the value "1.2.3" that is 12 bytes, a 7-character
// buffer, cut to 5 by the resize. A missing key, a missing value or a value that is not a string
// gives nullopt.
std::optional<std::wstring> read_string(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &raw) != ERROR_SUCCESS) return std::nullopt;
  KeyOwned key(raw);
  DWORD bytes = 0;
  if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  // If the value grew between the two calls, this call fails and the read gives nullopt rather
  // than a cut-off string.
  if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Drops the spare terminators, so the length is that of the text alone.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

// The documented check: a version under EdgeUpdate\Clients, machine-wide
// first, then for this user; none, empty or 0.0.0.0 means not installed.
std::optional<std::string> installed_version() {
  std::wstring clients = std::wstring(L"Microsoft\\EdgeUpdate\\Clients\\") + kRuntimeGuid;
  // The first place with a usable version wins, so a machine-wide install is reported before a
  // per-user one.
  const std::pair<HKEY, std::wstring> places[] = {
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + clients},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + clients},
      {HKEY_CURRENT_USER, L"Software\\" + clients},
  };
  for (const auto& [root, path] : places) {
    auto pv = read_string(root, path, L"pv", 0);
    if (pv && !pv->empty() && *pv != L"0.0.0.0") return to_utf8(*pv);
  }
  return std::nullopt;
}

// The runtime's own DLL, from the folder its updater records.
LibraryOwned runtime_dll() {
  std::wstring state = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + kRuntimeGuid;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    // KEY_WOW64_32KEY reads the 32-bit view of the registry, whatever the bitness of this process.
    auto folder = read_string(root, state, L"EBWebView", KEY_WOW64_32KEY);
    if (!folder || folder->empty()) continue;
    std::wstring dll = *folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    // LOAD_WITH_ALTERED_SEARCH_PATH looks for the DLL's own dependencies in its folder; a folder
    // whose DLL fails to load falls through to the next root.
    if (HMODULE m = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return LibraryOwned(m);
  }
  return nullptr;
}

}  // namespace

Result<WebView2Runtime, std::string> find_webview2_runtime() {
  auto version = installed_version();
  if (!version) return Err(std::string(kNoWebView2Runtime));
  WebView2Runtime runtime;
  runtime.version = *version;
  if (HMODULE loader = LoadLibraryW(L"WebView2Loader.dll")) {
    runtime.library.reset(loader);
    runtime.create_with_options = reinterpret_cast<wv2::CreateEnvironmentWithOptionsFn>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    // Only create_with_options is set on this path and create_internal stays null, so the caller
    // can tell which entry point to use.
    if (runtime.create_with_options) return runtime;
    // A loader without the export is dropped so that the runtime's DLL can take its place in
    // library.
    runtime.library.reset();
  }
  runtime.library = runtime_dll();
  if (runtime.library) {
    runtime.create_internal = reinterpret_cast<wv2::CreateEnvironmentInternalFn>(
        reinterpret_cast<void*>(GetProcAddress(runtime.library.get(), "CreateWebViewEnvironmentWithOptionsInternal")));
    // On this path only create_internal is set.
    if (runtime.create_internal) return runtime;
  }
  // Reached when a version is registered but neither DLL gives an entry point; the message names
  // the version that was found.
  return Err(fmt::format(
      "the Microsoft Edge WebView2 Runtime {} is installed but cannot be loaded; repair or reinstall it from "
      "https://developer.microsoft.com/microsoft-edge/webview2/ and start Tavik again",
      *version));
}

}  // namespace tavik::platform
