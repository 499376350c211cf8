import assert from "node:assert/strict";
import { test } from "node:test";
import { createStateLoader } from "../../../ui/src/state-loader.js";

// A loader whose loads answer when and how the test says.
function rig() {
  const r = { loads: [], shown: [], errors: [] };
  r.loader = createStateLoader({
    load: () => new Promise((resolve, reject) => r.loads.push({ resolve, reject })),
    onState: (s) => r.shown.push(s),
    onError: (e) => r.errors.push(e),
  });
  r.answer = async (i, state) => {
    r.loads[i].resolve(state);
    await new Promise((go) => setImmediate(go));
  };
  r.fail = async (i, failure) => {
    r.loads[i].reject(failure);
    await new Promise((go) => setImmediate(go));
  };
  return r;
}

test("an answer older than the one shown is dropped", async () => {
  const r = rig();
  r.loader.reload();
  r.loader.reload();
  await r.answer(1, "listening");
  await r.answer(0, "idle");
  assert.deepEqual(r.shown, ["listening"], "the late idle does not overwrite the newer state");
});

test("answers in order are all shown", async () => {
  const r = rig();
  r.loader.reload();
  r.loader.reload();
  await r.answer(0, "a");
  await r.answer(1, "b");
  assert.deepEqual(r.shown, ["a", "b"]);
});

test("a record from a command is newer than every load started before it", async () => {
  const r = rig();
  r.loader.reload();
  r.loader.replace("signed in");
  await r.answer(0, "signed out");
  r.loader.reload();
  await r.answer(1, "signed in, reloaded");
  assert.deepEqual(r.shown, ["signed in", "signed in, reloaded"]);
});

test("a failed load gives its text and keeps the state; a late failure is not shown", async () => {
  const r = rig();
  r.loader.reload();
  await r.fail(0, "Can't reach the Tavik server.");
  r.loader.reload();
  await r.fail(1, { message: "not an error" });
  assert.deepEqual(r.errors, ["Can't reach the Tavik server.", "Something went wrong."]);
  r.loader.reload();
  r.loader.reload();
  await r.answer(3, "state");
  await r.fail(2, "stale");
  assert.deepEqual([r.shown, r.errors.length], [["state"], 2]);
});
