// The bridge script's WebView2 channel, run in node with a stand-in for
// chrome.webview (no WebView2 exists here): numbered messages out, replies
// and events in. The WebKit channel runs in the real web view's tests; the
// events of both channels run here too, on texts that try to break out.

#include "platform/page_bridge/bridge_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace tavik::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kHarness = R"JS(
import fs from "node:fs";
const out = (value) => fs.writeSync(3, JSON.stringify(value) + "\n");
const listeners = [];
const posted = [];
globalThis.window = globalThis;
window.chrome = { webview: { addEventListener: (type, fn) => type === "message" && listeners.push(fn),
                             postMessage: (text) => posted.push(text) } };
window.top = window;
(0, eval)(fs.readFileSync(process.argv[2], "utf8"));
const bridge = window.__TAVIK__;
const hear = (data) => listeners.forEach((fn) => fn({ data }));

out(bridge.metadata.currentWindow.label);
const first = bridge.invoke("echo", { x: 1 });
const second = bridge.invoke("fails");
out(posted);
hear({ reply: 2, text: JSON.stringify({ err: "no such thing" }) });
hear({ reply: 1, text: JSON.stringify({ ok: { x: 1 } }) });
out(await first);
out(await second.catch((e) => "rejected: " + e));

const handler = bridge.registerCallback((e) => out(e));
hear({ event: "status", payload: JSON.stringify({ state: "idle" }), listeners: JSON.stringify([[handler, 5]]) });
bridge.unregisterListener("status", 5);
hear({ event: "status", payload: "null", listeners: JSON.stringify([[handler, 5]]) });
hear("a stray string");
out("done");
)JS";

TEST(BridgeScript, WebView2ChannelNumbersCallsAndDeliversRepliesAndEvents) {
  test::TempDir dir;
  auto script = dir.path() / "bridge.js";
  auto harness = dir.path() / "harness.mjs";
  std::ofstream(script) << bridge_script(BridgeChannel::webview2, "settings", "settings");
  std::ofstream(harness) << kHarness;

  test::ChildProcess node({"node", harness.string(), script.string()}, {}, 3, false);
  std::vector<std::string> lines;
  while (auto line = node.read_line(20s)) {
    lines.push_back(*line);
    if (*line == "\"done\"") break;
  }
  const std::vector<std::string> expected = {
      R"("settings")",
      R"(["1\n{\"cmd\":\"echo\",\"args\":{\"x\":1}}","2\n{\"cmd\":\"fails\",\"args\":{}}"])",
      R"({"x":1})",
      R"("rejected: no such thing")",
      R"({"event":"status","id":5,"payload":{"state":"idle"}})",
      R"("done")",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(node.wait(10s), 0);
}

// A listener dropped on the page stays silent until the host has let it go;
// after that the host never names it again, and the bridge keeps no mark of
// it (a mark per subscription would pile up for the page's life). A refused
// unlisten keeps the mark: the host may still send to it.
TEST(BridgeScript, ADroppedListenerIsForgottenOnlyOnceTheHostLetItGo) {
  test::TempDir dir;
  auto script = dir.path() / "bridge.js";
  auto harness = dir.path() / "unlisten.mjs";
  std::ofstream(script) << bridge_script(BridgeChannel::webview2, "indicator", "indicator");
  std::ofstream(harness) << R"JS(
import fs from "node:fs";
const out = (value) => fs.writeSync(3, JSON.stringify(value) + "\n");
const listeners = [];
globalThis.window = globalThis;
window.top = window;
let calls = 0;
window.chrome = { webview: { addEventListener: (type, fn) => type === "message" && listeners.push(fn),
                             postMessage: () => ++calls } };
(0, eval)(fs.readFileSync(process.argv[2], "utf8"));
const bridge = window.__TAVIK__;
const hear = (data) => listeners.forEach((fn) => fn({ data }));
const settle = () => new Promise((r) => setImmediate(r));
const heard = [];
const handler = bridge.registerCallback((e) => heard.push(e.id));
const event = (id) => hear({ event: "status", payload: "null", listeners: JSON.stringify([[handler, id]]) });
for (const [id, reply] of [[5, { ok: null }], [6, { err: "no" }]]) {
  bridge.unregisterListener("status", id);
  const done = bridge.invoke("plugin:event|unlisten", { event: "status", eventId: id }).catch(() => {});
  event(id);
  hear({ reply: calls, text: JSON.stringify(reply) });
  await done;
  await settle();
  event(id);
}
out(heard);
)JS";
  test::ChildProcess node({"node", harness.string(), script.string()}, {}, 3, false);
  EXPECT_EQ(node.read_line(20s), "[5]");
  EXPECT_EQ(node.wait(10s), 0);
}

TEST(BridgeScript, WebView2ChannelStaysOutOfFrames) {
  test::TempDir dir;
  auto script = dir.path() / "bridge.js";
  auto harness = dir.path() / "frame.mjs";
  std::ofstream(script) << bridge_script(BridgeChannel::webview2, "settings", "settings");
  std::ofstream(harness) << R"JS(
import fs from "node:fs";
globalThis.window = globalThis;
window.chrome = { webview: { addEventListener() {}, postMessage() {} } };
window.top = {};
(0, eval)(fs.readFileSync(process.argv[2], "utf8"));
fs.writeSync(3, (window.__TAVIK__ === undefined ? "none" : "bridge") + "\n");
)JS";
  test::ChildProcess node({"node", harness.string(), script.string()}, {}, 3, false);
  EXPECT_EQ(node.read_line(20s), "none");
  EXPECT_EQ(node.wait(10s), 0);
}

// Each channel's form of an event, on event names and payloads (JSON) that
// would end its string literals early if they went in unescaped, with the
// listeners made from targets as the shells make them. None holds a raw line
// break: the files below keep one text a line.
TEST(BridgeScript, EventsOfEitherChannelHandOverTheirTextsAsTheyAre) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"status", R"({"state":"error","message":"\"); globalThis.hacked = 1; //"})"},
      {"voice-level", "0.25"},
      {R"(x");globalThis.hacked=1;//)", R"("\\\"</script><!--")"},
      {"status", "\"line\xe2\x80\xa8sep\xe2\x80\xa9 \\n\\t\""},
      {"status", "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\""},
  };
  const std::string listeners = listeners_text({{1, 7}, {2, 9}});
  ASSERT_EQ(listeners, "[[1,7],[2,9]]");
  for (BridgeChannel channel : {BridgeChannel::webkit, BridgeChannel::webview2}) {
    const bool webkit = channel == BridgeChannel::webkit;
    SCOPED_TRACE(webkit ? "WebKit" : "WebView2");
    test::TempDir dir;
    auto script = dir.path() / "bridge.js";
    auto events = dir.path() / "events.txt";
    auto expected = dir.path() / "expected.txt";
    auto harness = dir.path() / "events.mjs";
    std::ofstream(script) << bridge_script(channel, "indicator", "indicator");
    {
      std::ofstream forms(events), texts(expected);
      for (const auto& [event, payload] : cases) {
        forms << (webkit ? deliver_event_script(event, payload, listeners) : event_message(event, payload, listeners))
              << "\n";
        texts << event << "\n" << payload << "\n";
      }
    }
    // WebKit runs the script in the page; WebView2 hands the page the message.
    std::ofstream(harness) << R"JS(
import fs from "node:fs";
const out = (text) => fs.writeSync(3, text + "\n");
globalThis.window = globalThis;
window.top = window;
const onMessage = [];
window.webkit = { messageHandlers: { tavik: { postMessage: () => Promise.resolve("{}") } } };
window.chrome = { webview: { addEventListener: (type, fn) => type === "message" && onMessage.push(fn),
                             postMessage() {} } };
(0, eval)(fs.readFileSync(process.argv[2], "utf8"));
const heard = [];
window.__TAVIK__.registerCallback((e) => heard.push(e));
window.__TAVIK__.registerCallback((e) => heard.push({ second: e.id }));
const lines = (file) => fs.readFileSync(file, "utf8").split("\n").slice(0, -1);
for (const line of lines(process.argv[3])) {
  if (process.argv[5] === "webkit") (0, eval)(line);
  else onMessage.forEach((fn) => fn({ data: JSON.parse(line) }));
}
const texts = lines(process.argv[4]);
for (let i = 0; i < texts.length / 2; ++i) {
  const e = heard[2 * i];
  const same = e && e.event === texts[2 * i] && e.id === 7 && heard[2 * i + 1].second === 9 &&
               JSON.stringify(e.payload) === JSON.stringify(JSON.parse(texts[2 * i + 1]));
  out(same ? "same" : "differs: " + JSON.stringify(e));
}
out(heard.length === texts.length && globalThis.hacked === undefined ? "done" : "broken out");
)JS";
    test::ChildProcess node(
        {"node", harness.string(), script.string(), events.string(), expected.string(), webkit ? "webkit" : "webview2"},
        {}, 3, false);
    for (const auto& [event, payload] : cases) {
      SCOPED_TRACE(event + " " + payload);
      EXPECT_EQ(node.read_line(20s), "same");
    }
    EXPECT_EQ(node.read_line(20s), "done");
    EXPECT_EQ(node.wait(10s), 0);
  }
}

}  // namespace
}  // namespace tavik::platform
