#pragma once
// The browser control inside one shell window, behind an interface of our
// own so that the shell does not depend on WebView2 (tests put a plain
// window in its place). Everything here runs on the main thread.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/asset_provider.h"
#include "platform/desktop_shell.h"

namespace tavik::platform {

// The program's pages are served as https://tavik.localhost/<path>; that
// origin is the program's own and never reaches the network.
inline constexpr std::string_view kAppOrigin = "https://tavik.localhost";

// True for an address under the program's own origin.
bool is_app_address(std::string_view url);

struct WebViewSetup {
  std::string label;
  // Runs at the start of every document of the top frame, before the page's scripts.
  std::string bridge_script;
  bool transparent = false;  // the page's background shows the window beneath
  // Otherwise shown until the page draws its own.
  Rgb background{255, 255, 255};
  bool focusable = true;
  // A message the page posted: the address of its document and the text,
  // nothing when it posted something other than a string.
  std::function<void(std::string_view source, std::optional<std::string_view> text)> on_message;
  // A new document replaces the old one (its listeners and calls are gone).
  std::function<void()> on_new_document;
  std::function<void()> on_loaded;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual void navigate(const std::string& url) = 0;
  // A JSON value to the page's chrome.webview "message" listeners.
  virtual void post_json(const std::string& json) = 0;
  // Fills this part of the parent's client area.
  virtual void set_bounds(const RECT& bounds) = 0;
  virtual void focus() = 0;
};

// One per shell: what the web views of all its windows share.
class WebViewHost {
 public:
  virtual ~WebViewHost() = default;
  // A web view inside parent, filling its client area.
  virtual Result<std::unique_ptr<WebView>, std::string> create(HWND parent, WebViewSetup setup) = 0;
};

// Builds the host on the main thread; fails when no web view can be shown.
using WebViewHostFactory =
    std::function<Result<std::unique_ptr<WebViewHost>, std::string>(std::shared_ptr<AssetProvider> assets)>;

}  // namespace tavik::platform
