// The bridge script's WebView2 channel, run in node with a stand-in for
// chrome.webview (no WebView2 exists here): numbered messages out, replies
// and events in. The WebKit channel runs in the real web view's tests; its
// event script runs here too, on texts that try to break out of it.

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

TEST(BridgeScript, AnEventScriptHandsOverItsTextsAsTheyAre) {
  // Event names and payloads (JSON) that would end the script's literals
  // early if they went in unescaped. None holds a raw line break: the files
  // below keep one text a line.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"status", R"({"state":"error","message":"\"); globalThis.hacked = 1; //"})"},
      {"voice-level", "0.25"},
      {R"(x");globalThis.hacked=1;//)", R"("\\\"</script><!--")"},
      {"status", "\"line\xe2\x80\xa8sep\xe2\x80\xa9 \\n\\t\""},
      {"status", "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\""},
  };
  test::TempDir dir;
  auto script = dir.path() / "bridge.js";
  auto events = dir.path() / "events.js";
  auto expected = dir.path() / "expected.txt";
  auto harness = dir.path() / "events.mjs";
  std::ofstream(script) << bridge_script(BridgeChannel::webkit, "indicator", "indicator");
  {
    std::ofstream scripts(events), texts(expected);
    for (const auto& [event, payload] : cases) {
      scripts << deliver_event_script(event, payload, "[[1,7]]") << "\n";
      texts << event << "\n" << payload << "\n";
    }
  }
  std::ofstream(harness) << R"JS(
import fs from "node:fs";
const out = (text) => fs.writeSync(3, text + "\n");
globalThis.window = globalThis;
window.webkit = { messageHandlers: { tavik: { postMessage: () => Promise.resolve("{}") } } };
(0, eval)(fs.readFileSync(process.argv[2], "utf8"));
const heard = [];
window.__TAVIK__.registerCallback((e) => heard.push(e));
const lines = (file) => fs.readFileSync(file, "utf8").split("\n").slice(0, -1);
lines(process.argv[3]).forEach((line) => (0, eval)(line));
const texts = lines(process.argv[4]);
for (let i = 0; i < texts.length / 2; ++i) {
  const e = heard[i];
  const same = e && e.event === texts[2 * i] && e.id === 7 &&
               JSON.stringify(e.payload) === JSON.stringify(JSON.parse(texts[2 * i + 1]));
  out(same ? "same" : "differs: " + JSON.stringify(e));
}
out(heard.length === texts.length / 2 && globalThis.hacked === undefined ? "done" : "broken out");
)JS";
  test::ChildProcess node({"node", harness.string(), script.string(), events.string(), expected.string()}, {}, 3,
                          false);
  for (const auto& [event, payload] : cases) {
    SCOPED_TRACE(event + " " + payload);
    EXPECT_EQ(node.read_line(20s), "same");
  }
  EXPECT_EQ(node.read_line(20s), "done");
  EXPECT_EQ(node.wait(10s), 0);
}

}  // namespace
}  // namespace tavik::platform
