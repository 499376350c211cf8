#pragma once
// The page side of the bridge, injected at document start into the top frame
// of every web view as window.__TAVIK__:
//   metadata.currentWindow.label, metadata.currentWebview.label  (synchronous)
//   invoke(cmd, args)        -> a promise of the JSON result, or a rejection
//                               with the plain error string
//   registerCallback(fn)     -> a callback id, for "plugin:event|listen"
//   unregisterCallback(id)
//   unregisterListener(event, eventId)  -> stops delivery to that listener at once
// Messages travel as JSON text through the script message handler "tavik"
// (WebKit) or chrome.webview (WebView2); replies come back as {"ok": value}
// or {"err": text}.

#include <string>
#include <string_view>

namespace tavik::platform {

inline constexpr const char* kBridgeHandlerName = "tavik";

// How messages travel between the page and the host: WebKit's script message
// handler with its reply, or WebView2's web messages in both directions.
enum class BridgeChannel { webkit, webview2 };

std::string bridge_script(BridgeChannel channel, std::string_view window_label, std::string_view webview_label);

// The body run in a page to hand it one event: the arguments "event" (the
// name), "payload" (JSON text) and "listeners" (JSON text of [[handler, eventId], ...]).
inline constexpr const char* kDeliverEventBody =
    "if (window.__TAVIK__) window.__TAVIK__.deliverEvent(event, payload, listeners);";

}  // namespace tavik::platform
