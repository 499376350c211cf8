#pragma once
// The page side of the bridge, injected at document start into the top frame
// of every web view as window.__TAVIK__:
//   metadata.currentWindow.label, metadata.currentWebview.label  (synchronous)
//   invoke(cmd, args)        -> a promise of the JSON result, or a rejection
//                               with the plain error string
//   registerCallback(fn)     -> a callback id, for "plugin:event|listen"
//   unregisterCallback(id)
//   unregisterListener(event, eventId)  -> stops delivery to that listener at once
//   reportOutline(box)       -> tells a transparent window what the page drew
//                               (page_outline.h); nothing elsewhere
// Messages travel as JSON text through the script message handler "tavik"
// (WebKit) or chrome.webview (WebView2); replies come back as {"ok": value}
// or {"err": text}. Outlines go without a reply through "tavikOutline".

#include <string>
#include <string_view>
#include <vector>

#include "platform/page_bridge/event_listeners.h"

namespace tavik::platform {

inline constexpr const char* kBridgeHandlerName = "tavik";
inline constexpr const char* kOutlineHandlerName = "tavikOutline";

// How messages travel between the page and the host: WebKit's script message
// handler with its reply, or WebView2's web messages in both directions.
enum class BridgeChannel { webkit, webview2 };

std::string bridge_script(BridgeChannel channel, std::string_view window_label, std::string_view webview_label);

// The listeners of one event in one view, as the page's deliverEvent takes
// them: the JSON text of [[handler, eventId], ...].
std::string listeners_text(const std::vector<EventListeners::Target>& targets);

// One event for a page, with `payload` and `listeners` as JSON texts. Every
// text goes in as a string literal, so nothing of it runs as script:
//   WebKit: the script that calls deliverEvent;
//   WebView2: the web message {"event", "payload", "listeners"} that the
//   bridge's channel hands to deliverEvent.
std::string deliver_event_script(std::string_view event, std::string_view payload, std::string_view listeners);
std::string event_message(std::string_view event, std::string_view payload, std::string_view listeners);

}  // namespace tavik::platform
