/*
 * Builds the script that defines window.__TAVIK__, and the texts that carry events to it. The
 * script is the opening guard, then the chosen channel's send and sendOutline, then the common
 * body, whose two label placeholders are replaced by the labels as JSON string literals. Events
 * reach the page's deliverEvent in one of two ways: as a script to run (WebKit) or as a web
 * message (WebView2). In both, the event name, payload and listeners arrive as string literals,
 * and the page parses the payload and listeners itself with JSON.parse.
 */
#include "platform/page_bridge/bridge_script.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "core/json_writer.h"

namespace tavik::platform {

namespace {

// Returning when __TAVIK__ already exists keeps one bridge per window. The property is defined
// below without writable or configurable, so defining it a second time would throw.
constexpr std::string_view kOpening = R"JS((() => {
  "use strict";
  if (window.__TAVIK__) return;
)JS";

// send(text) posts one message and gives a promise of the reply's text.
// WebKit answers each message itself. Only a transparent window takes
// outlines (see page_outline.h); the others have no handler for them.
constexpr std::string_view kWebKitChannel = R"JS(  const channel = window.webkit.messageHandlers.tavik;
  const send = (text) => channel.postMessage(text);
  const outlines = window.webkit.messageHandlers.tavikOutline;
  const sendOutline = (text) => void (outlines && outlines.postMessage(text));
)JS";

// WebView2 has no answer to a message: each is numbered ("<n>\n<text>") and
// the host posts {"reply": n, "text": ...} back; events come the same way as
// {"event", "payload", "listeners"}. Only the top frame gets the bridge.
constexpr std::string_view kWebView2Channel = R"JS(  const webview = window.chrome && window.chrome.webview;
  if (!webview || window !== window.top) return;
  const waiting = new Map();
  let nextCall = 1;
  webview.addEventListener("message", (e) => {
    const m = e.data;
    if (!m || typeof m !== "object") return;
    if (typeof m.reply === "number") {
      const done = waiting.get(m.reply);
      waiting.delete(m.reply);
      if (done) done(m.text);
    } else if (typeof m.event === "string") {
      deliverEvent(m.event, m.payload, m.listeners);
    }
  });
  const send = (text) =>
    new Promise((resolve) => {
      const id = nextCall++;
      waiting.set(id, resolve);
      webview.postMessage(id + "\n" + text);
    });
  const sendOutline = () => {};
)JS";

// This body is shared by both channels and relies on the send and sendOutline that the chosen
// channel defines just before it. Callback ids and the dropped marks live in this closure. A
// listener marked dropped is skipped at delivery even before the host answers the unlisten. A
// reply that has an "err" member rejects, even when its value is null. deliverEvent parses the
// payload once per listener, so no listener sees another listener's changes to it.
constexpr std::string_view kScript = R"JS(  const callbacks = new Map();
  const dropped = new Set();
  let nextCallback = 1;
  const key = (event, id) => event + "\n" + id;

  function message(cmd, args) {
    const out = { cmd: String(cmd) };
    if (args instanceof ArrayBuffer) {
      out.bytes = Array.from(new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      out.bytes = Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      out.args = args === undefined ? {} : args;
    }
    return JSON.stringify(out);
  }

  function invoke(cmd, args) {
    let text;
    try {
      text = message(cmd, args);
    } catch (e) {
      return Promise.reject(e);
    }
    const answer = send(text).then((replyText) => {
      const reply = JSON.parse(replyText);
      if (Object.prototype.hasOwnProperty.call(reply, "err")) throw reply.err;
      return reply.ok;
    });
    // Once the host has let the listener go it names it in no later event,
    // so its dropped mark can go too (else one stays per subscription).
    if (cmd === "plugin:event|unlisten" && args && typeof args === "object") {
      const k = key(args.event, args.eventId);
      answer.then(() => dropped.delete(k), () => {});
    }
    return answer;
  }

  function registerCallback(fn) {
    const id = nextCallback++;
    callbacks.set(id, fn);
    return id;
  }

  function deliverEvent(event, payloadText, listenersText) {
    for (const [handler, id] of JSON.parse(listenersText)) {
      if (dropped.has(key(event, id))) continue;
      const fn = callbacks.get(handler);
      if (typeof fn !== "function") continue;
      try {
        fn({ event, id, payload: JSON.parse(payloadText) });
      } catch (e) {
        console.error(e);
      }
    }
  }

  const freeze = Object.freeze;
  Object.defineProperty(window, "__TAVIK__", {
    value: freeze({
      metadata: freeze({
        currentWindow: freeze({ label: WINDOW_LABEL }),
        currentWebview: freeze({ windowLabel: WINDOW_LABEL, label: WEBVIEW_LABEL }),
      }),
      invoke,
      registerCallback,
      unregisterCallback: (id) => void callbacks.delete(id),
      unregisterListener: (event, eventId) => void dropped.add(key(event, eventId)),
      deliverEvent,
      // {x, y, width, height, radius} of what the page now draws opaque, or
      // null; only once it is on the screen.
      reportOutline: (box) => sendOutline(JSON.stringify(box === undefined ? null : box)),
    }),
  });
})();
)JS";

// `open`, then each text as a JSON string literal after its lead-in, then `close`.
std::string literals_between(std::string_view open,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> parts,
                             std::string_view close) {
  // Only the texts are escaped; open, the lead-ins and close go in verbatim, so they must be fixed
  // script or JSON. For example, open "{", part {"\"event\":", "a"} and close "}" give
  // {"event":"a"}.
  std::string out(open);
  for (auto [lead, text] : parts) {
    out += lead;
    append_json_string(out, text);
  }
  out += close;
  return out;
}

}  // namespace

std::string bridge_script(BridgeChannel channel, std::string_view window_label, std::string_view webview_label) {
  // Each label becomes a quoted, escaped JSON string, so the page receives it as a string value
  // rather than as code.
  std::string window_literal, webview_literal;
  append_json_string(window_literal, window_label);
  append_json_string(webview_literal, webview_label);
  // One pass over the template, so that a label never meets the other placeholder.
  constexpr std::string_view kWindow = "WINDOW_LABEL", kWebview = "WEBVIEW_LABEL";
  std::string out(kOpening);
  out += channel == BridgeChannel::webkit ? kWebKitChannel : kWebView2Channel;
  std::string_view rest = kScript;
  for (;;) {
    // npos is the largest size_t, so min picks whichever placeholder occurs first, and the loop
    // ends only when neither is left. For "a WINDOW_LABEL b", w is 2 and v is npos: the window
    // literal goes in, and rest drops 2 + 12 characters.
    size_t w = rest.find(kWindow), v = rest.find(kWebview);
    size_t at = std::min(w, v);
    if (at == std::string_view::npos) break;
    bool is_window = at == w;
    out.append(rest.substr(0, at));
    out += is_window ? window_literal : webview_literal;
    // The search continues in the template, never in out, so a label that contains a placeholder's
    // name is never replaced in turn.
    rest.remove_prefix(at + (is_window ? kWindow.size() : kWebview.size()));
  }
  out.append(rest);
  return out;
}

std::string listeners_text(const std::vector<EventListeners::Target>& targets) {
  std::string out = "[";
  for (size_t i = 0; i < targets.size(); ++i) {
    // Commas go only between pairs. Targets {7,1} and {9,2} give [[7,1],[9,2]]; no targets give
    // [].
    out += fmt::format("{}[{},{}]", i ? "," : "", targets[i].handler, targets[i].event_id);
  }
  out += "]";
  return out;
}

std::string deliver_event_script(std::string_view event, std::string_view payload, std::string_view listeners) {
  // The call runs only where the bridge was installed. In any other page or frame, the && makes
  // the script do nothing.
  return literals_between("window.__TAVIK__ && window.__TAVIK__.deliverEvent(",
                          {{"", event}, {",", payload}, {",", listeners}}, ");");
}

std::string event_message(std::string_view event, std::string_view payload, std::string_view listeners) {
  // Builds the object that the WebView2 channel's message listener recognises by its string
  // "event". The payload and listeners stay strings until deliverEvent parses them.
  return literals_between("{", {{"\"event\":", event}, {",\"payload\":", payload}, {",\"listeners\":", listeners}},
                          "}");
}

}  // namespace tavik::platform
