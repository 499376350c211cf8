import assert from "node:assert/strict";
import { test } from "node:test";
import { ATTACK, RELEASE, createFollower, parseCssTime, writeOpen } from "../../../ui/src/beak-follower.js";

// A follower on a fake frame clock: frames run when the test says.
function rig({ attack = 60, release = 180, start = 1000 } = {}) {
  const r = { clock: start, frames: [], writes: [], requests: 0, taus: { [ATTACK]: attack, [RELEASE]: release } };
  r.follower = createFollower({
    timeConstant: (name) => r.taus[name],
    write: (text) => r.writes.push(text),
    requestFrame: (fn) => {
      r.frames.push(fn);
      return ++r.requests;
    },
    now: () => r.clock,
  });
  // Runs the pending frame at clock + dt; false when none is pending.
  r.frame = (dt) => {
    const fn = r.frames.shift();
    if (!fn) return false;
    r.clock += dt;
    fn(r.clock);
    return true;
  };
  // Regular 16 ms frames until the loop ends; the time it took.
  r.settle = (limit = 10_000) => {
    const from = r.clock;
    while (r.frame(16)) if (r.clock - from > limit) throw new Error("the loop does not end");
    return r.clock - from;
  };
  r.open = () => r.writes.at(-1);
  return r;
}

test("one rise time constant after a level of 1 the beak is 63 % of the way", () => {
  const r = rig();
  assert.equal(r.writes.length, 0, "nothing is written before the first step");
  r.follower.setTarget(1);
  r.frame(60);
  assert.equal(r.follower.shown.toFixed(3), "0.632");
  assert.equal(r.open(), "0.759");
});

test("a held level settles at its shaped opening and the loop ends by itself", () => {
  for (const [level, open] of [[0.5, "0.660"], [0.1, "0.251"], [0, "0.000"], [null, "0.000"], ["loud", "0.000"]]) {
    const r = rig();
    r.follower.setTarget(0.8);
    r.frame(16);
    r.follower.setTarget(level);
    r.settle();
    assert.equal(r.open(), open, String(level));
    assert.equal(r.follower.frame, 0, String(level));
  }
});

test("rising snaps after 60·ln 500 ms, falling after 180·ln 500 ms", () => {
  const r = rig();
  r.follower.setTarget(1);
  const rise = r.settle();
  assert.ok(rise > 60 * Math.log(500) && rise <= 60 * Math.log(500) + 16, `rise ${rise}`);
  r.follower.setTarget(0);
  const fall = r.settle();
  assert.ok(fall > 180 * Math.log(500) && fall <= 180 * Math.log(500) + 16, `fall ${fall}`);
});

test("the time constants are read afresh at every step", () => {
  const r = rig();
  r.follower.setTarget(1);
  r.taus[ATTACK] = 120;
  r.frame(120);
  assert.equal(r.follower.shown.toFixed(3), "0.632");
});

test("a new level while the loop runs only moves the target", () => {
  const r = rig();
  r.follower.setTarget(1);
  r.frame(16);
  r.follower.setTarget(0.9);
  r.follower.setTarget(0.1);
  assert.equal(r.frames.length, 1, "the one pending frame is kept");
  const before = r.follower.shown;
  r.frame(30);
  const expected = before + (0.1 - before) * (1 - Math.exp(-30 / 180));
  assert.ok(Math.abs(r.follower.shown - expected) < 1e-12, "measured from the last step, falling");
});

test("a step at rest or with a clock that went back moves nothing and still decides", () => {
  const r = rig();
  r.follower.setTarget(0);
  r.frame(16);
  assert.deepEqual([r.writes, r.follower.frame], [["0.000"], 0], "target equals shown: one write, then the end");

  r.follower.setTarget(0.5);
  r.clock -= 500;
  r.frame(0);
  assert.equal(r.follower.shown, 0, "a time stamp before the last step counts as no time");
  assert.equal(r.frames.length, 1, "and the loop goes on");
});

test("at rest, a level that opens the beak as far as it is drawn asks for no frame", () => {
  // [where the beak rests, the next level, whether a frame is asked for]
  const cases = [
    [0, 0, false],
    [0, 1e-7, false],
    [0, -1, false],
    [0, null, false],
    [0, 0.01, true],
    [0.5, 0.5, false],
    [0.5, 0.5000001, false],
    [0.5, 0.51, true],
    [1, 7, false],
    [1, 0.99, true],
  ];
  for (const [rest, level, asks] of cases) {
    const what = `at ${rest}, then ${level}`;
    const r = rig();
    r.follower.setTarget(rest);
    r.settle();
    const writes = r.writes.length;
    r.follower.setTarget(level);
    assert.equal(r.frames.length, asks ? 1 : 0, what);
    r.settle();
    if (!asks) assert.equal(r.writes.length, writes, `${what}: nothing written`);
    // The beak still follows what comes next.
    r.follower.setTarget(rest === 1 ? 0 : 1);
    assert.equal(r.frames.length, 1, `${what}: a change afterwards`);
    r.settle();
    assert.equal(r.open(), rest === 1 ? "0.000" : "1.000", what);
  }
});

test("values that are not numbers never leave the loop running", () => {
  const cases = [
    ["a time constant that is not a number", { attack: NaN, release: NaN }, 1],
    ["a time constant of 0", { attack: 0, release: 0 }, 1],
    ["a negative time constant", { attack: -60, release: -1 }, 1],
    ["an infinite level", {}, Infinity],
    ["a level above 1", {}, 7],
    ["a level below 0", {}, -3],
    ["a level that is not a number", {}, NaN],
  ];
  for (const [what, taus, level] of cases) {
    const r = rig(taus);
    r.follower.setTarget(level);
    r.settle();
    const open = Number(r.open());
    assert.ok(open >= 0 && open <= 1, `${what}: --open ${r.open()}`);
    r.follower.setTarget(0);
    assert.ok(r.settle() < 2000, `${what}: falls back to the default constants`);
    assert.equal(r.open(), "0.000", what);
  }
});

test("CSS times read as milliseconds", () => {
  const cases = [["60ms", 60], [".18s", 180], [" 0.5s", 500], ["2S", 2000], ["1e2ms", 100], ["", NaN], ["fast", NaN], ["12", NaN]];
  for (const [text, ms] of cases) assert.equal(parseCssTime(text), ms, JSON.stringify(text));
});

test("each half's --open is set only when its text changes, and never the span's", () => {
  let sets = 0;
  const element = () => {
    const props = new Map();
    return {
      props,
      style: {
        getPropertyValue: (name) => props.get(name) ?? "",
        setProperty: (name, value) => {
          sets += 1;
          props.set(name, value);
        },
      },
    };
  };
  const halves = [element(), element()];
  const span = { ...element(), querySelectorAll: (selector) => (selector === ".beak-upper, .beak-lower" ? halves : []) };
  assert.equal(writeOpen(null, "0.500"), false, "no span: nothing to write to");
  const steps = [
    ["0.500", 2],
    ["0.500", 2],
    ["0.501", 4],
    ["0.000", 6],
    ["0.000", 6],
  ];
  for (const [text, expected] of steps) {
    assert.equal(writeOpen(span, text), true);
    assert.deepEqual([halves.map((h) => h.props.get("--open")), sets], [[text, text], expected], `after writing ${text}`);
  }
  assert.equal(span.props.size, 0, "the span holds no --open for the halves to inherit");
});

test("a new drawing gets the opening last written, and none before the first step", () => {
  const r = rig();
  r.follower.rewrite();
  assert.deepEqual(r.writes, [], "nothing to give before the first step");
  r.follower.setTarget(0.5);
  r.settle();
  const settled = r.writes.length;
  r.follower.rewrite();
  assert.deepEqual(r.writes.slice(settled), ["0.660"]);
});
