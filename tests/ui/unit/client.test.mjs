import assert from "node:assert/strict";
import { test } from "node:test";
import { errorText, hotkeyLabel, listenWhile, subscribe } from "../../../ui/src/client.js";

test("errorText shows a text unchanged, an error's message, else one fixed text", () => {
  class Refused extends TypeError {}
  const cases = [
    ["a text", "Can't reach the Tavik server.", "Can't reach the Tavik server."],
    ["the empty text", "", ""],
    ["an Error", new Error("boom"), "boom"],
    ["a derived error", new Refused("no"), "no"],
    ["nothing", undefined, "Something went wrong."],
    ["null", null, "Something went wrong."],
    ["a number", 42, "Something went wrong."],
    ["a plain object with a message", { message: "looks like one" }, "Something went wrong."],
  ];
  for (const [what, failure, expected] of cases) assert.equal(errorText(failure), expected, what);
});

test("hotkeyLabel names the stored key by its listed label or by its id", () => {
  const hotkeys = [
    { id: "KEY_RIGHTCTRL", label: "Right Ctrl" },
    { id: "KEY_F9", label: "F9" },
    { id: "KEY_NOLABEL" },
  ];
  const cases = [
    ["KEY_RIGHTCTRL", "Right Ctrl"],
    ["KEY_A", "A"],
    ["KEY_KEY_X", "KEY_X"],
    ["F9", "F9"],
    ["key_rightctrl", "key_rightctrl"],
    ["KEY_NOLABEL", "NOLABEL"],
    ["", ""],
  ];
  for (const [hotkey, expected] of cases) {
    assert.equal(hotkeyLabel({ settings: { hotkey }, hotkeys }), expected, hotkey);
  }
});

// A bridge whose listen answers wait until the test lets them go.
function fakeBridge({ refuse = false } = {}) {
  const calls = [];
  const callbacks = new Map();
  const dropped = [];
  const held = [];
  let nextId = 1;
  window.__TAVIK__ = {
    metadata: { currentWindow: { label: "settings" }, currentWebview: { label: "settings" } },
    registerCallback(fn) {
      callbacks.set(nextId, fn);
      return nextId++;
    },
    unregisterCallback: (id) => callbacks.delete(id),
    unregisterListener: (event, id) => dropped.push([event, id]),
    invoke(cmd, args) {
      calls.push([cmd, args]);
      if (cmd !== "plugin:event|listen") return Promise.resolve(null);
      if (refuse) return Promise.reject("refused");
      return new Promise((resolve) => held.push(() => resolve(100 + args.handler)));
    },
  };
  const settle = () => new Promise((r) => setImmediate(r));
  return {
    calls,
    dropped,
    live: () => callbacks.size,
    fire: (handler, payload) => callbacks.get(handler)?.({ event: "e", id: 100 + handler, payload }),
    release: async () => {
      held.splice(0).forEach((go) => go());
      await settle();
    },
    settle,
  };
}
globalThis.window = globalThis;

test("subscribe listens to any target with the callback's id and unlistens by the event id", async () => {
  const b = fakeBridge();
  const seen = [];
  const pending = subscribe("status", (e) => seen.push(e.payload));
  await b.release();
  const unsubscribe = await pending;
  const handler = b.calls[0][1].handler;
  assert.deepEqual(b.calls, [["plugin:event|listen", { event: "status", target: { kind: "Any" }, handler }]]);
  b.fire(handler, { state: "listening" });
  assert.deepEqual(seen, [{ state: "listening" }]);
  await unsubscribe();
  assert.deepEqual(b.dropped, [["status", 100 + handler]]);
  assert.deepEqual(b.calls[1], ["plugin:event|unlisten", { event: "status", eventId: 100 + handler }]);
});

test("listenWhile ends a subscription that completes after the stop, and delivers nothing after it", async () => {
  for (const stopEarly of [true, false]) {
    const b = fakeBridge();
    const seen = [];
    const stop = listenWhile("voice-level", (e) => seen.push(e.payload));
    const handler = b.calls[0][1].handler;
    if (stopEarly) stop();
    await b.release();
    if (!stopEarly) {
      b.fire(handler, 0.5);
      stop();
    }
    await b.settle();
    b.fire(handler, 0.9);
    assert.deepEqual(seen, stopEarly ? [] : [0.5], `stop early: ${stopEarly}`);
    assert.deepEqual(b.dropped, [["voice-level", 100 + handler]], `stop early: ${stopEarly}`);
    assert.equal(b.calls.filter(([c]) => c === "plugin:event|unlisten").length, 1, `stop early: ${stopEarly}`);
  }
});

test("an ended or refused subscription leaves no callback in the bridge", async () => {
  const cases = [
    ["unsubscribed", {}, async (b) => {
      const pending = subscribe("status", () => {});
      await b.release();
      await (await pending)();
    }],
    ["stopped before the listen answered", {}, async (b) => {
      listenWhile("voice-level", () => {})();
      await b.release();
    }],
    ["stopped after it", {}, async (b) => {
      const stop = listenWhile("voice-level", () => {});
      await b.release();
      stop();
      await b.settle();
    }],
    ["refused", { refuse: true }, async (b) => {
      await subscribe("status", () => {}).catch(() => {});
      listenWhile("status", () => {});
      await b.settle();
    }],
  ];
  for (const [what, options, run] of cases) {
    const b = fakeBridge(options);
    await run(b);
    assert.equal(b.live(), 0, what);
  }
});
