import assert from "node:assert/strict";
import { test } from "node:test";
import { pageOpener, STATE } from "./rig.mjs";

const openPage = pageOpener();

const indicator = (options = {}) =>
  openPage({ label: "indicator", viewport: { width: 480, height: 96 }, ...options });

// What the pill shows: its state, the visible label or error, its size, and
// how many entrances have started so far.
const look = (page) =>
  page.evaluate(() => {
    const pill = document.querySelector(".pill");
    const visible = [...pill.querySelectorAll(".pill-text>p")]
      .filter((s) => getComputedStyle(s).visibility === "visible")
      .map((s) => s.textContent);
    const error = pill.querySelector(".pill-error");
    const box = pill.getBoundingClientRect();
    return {
      state: pill.dataset.state,
      shown: getComputedStyle(pill).visibility === "visible",
      visible,
      error: error && { text: error.textContent, color: getComputedStyle(pill).color, weight: getComputedStyle(error).fontWeight },
      entrances: window.__entrances,
      blinks: pill.querySelector(".eye")?.getAnimations().some((a) => a.animationName === "blink") ?? false,
      width: box.width,
      height: box.height,
    };
  });

const countEntrances = (page) =>
  page.$eval(".pill", (pill) => {
    window.__entrances = 0;
    pill.addEventListener("animationstart", (e) => e.animationName === "pill-in" && window.__entrances++);
  });
// Once the pill shows the event, and every animation it started has sent its
// start: the count of entrances is then complete.
const status = async (page, payload, entrances) => {
  await page.fire("status", payload);
  await page.waitForFunction(({ state, message }) => {
    const pill = document.querySelector(".pill");
    return pill.dataset.state === state && (message === undefined || pill.querySelector(".pill-error")?.textContent === message);
  }, payload);
  await page.animationsStarted();
  if (entrances !== undefined) await page.waitForFunction((n) => window.__entrances >= n, entrances);
  return look(page);
};

test("the pill walks through its states; the entrance plays only on leaving idle", async () => {
  const page = await indicator({ replies: { get_state: "hold" } });
  await page.waitForSelector(".pill", { state: "attached" });
  assert.deepEqual(
    await page.$eval(".pill", (p) => [p.getAttribute("role"), p.getAttribute("aria-live"), p.firstElementChild.className]),
    ["status", "polite", "kivo pill-bird"],
  );
  let now = await look(page);
  assert.equal(now.shown, false, "present but invisible before anything arrives");
  assert.deepEqual(now.visible, []);
  const idleArt = await page.$eval(".pill-bird", (b) => b.innerHTML);
  await countEntrances(page);
  await page.waitForFunction(() => window.__fake.listeners.some((l) => l.event === "status"));

  const listening = await status(page, { state: "listening" }, 1);
  assert.deepEqual([listening.shown, listening.visible, listening.entrances], [true, ["Listening…"], 1]);
  assert.equal(await page.$eval(".pill-bird", (b) => b.innerHTML), idleArt, "idle already shows the listening bird");

  const transcribing = await status(page, { state: "transcribing" });
  assert.deepEqual([transcribing.visible, transcribing.entrances, transcribing.blinks], [["Transcribing…"], 1, true]);
  assert.equal(transcribing.width, listening.width, "the label changes in place");

  const error = await status(page, { state: "error", message: "<b>Can't reach the Tavik server.</b>" });
  assert.deepEqual(error.error, { text: "<b>Can't reach the Tavik server.</b>", color: "rgb(255, 198, 191)", weight: "500" });
  assert.deepEqual([error.visible, error.entrances, error.blinks], [[], 1, false]);
  assert.equal(await page.$(".pill b"), null, "the message is text, not markup");
  const again = await status(page, { state: "error", message: "Tavik is busy. Try again in a moment." });
  assert.deepEqual([again.error.text, again.entrances], ["Tavik is busy. Try again in a moment.", 1]);
  assert.deepEqual((await status(page, { state: "listening" })).entrances, 1, "error → listening: no entrance");

  now = await status(page, { state: "idle" });
  assert.deepEqual(now.shown, false, "gone at once");
  assert.equal((await status(page, { state: "listening" }, 2)).entrances, 2, "idle → listening plays it again");
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("an error is at most three lines and never wider than the window allows", async () => {
  const page = await indicator();
  await page.waitForSelector(".pill", { state: "attached" });
  const one = await status(page, { state: "error", message: "Tavik is busy." });
  const three = await status(page, { state: "error", message: "Could not save the session: ".repeat(5) });
  const long = await status(page, { state: "error", message: "https://" + "x".repeat(400) + " " + "word ".repeat(80) });
  assert.equal(Math.round(one.height), 48);
  assert.ok(three.height > 48 && three.width <= 448, JSON.stringify(three));
  assert.ok(long.width <= 448, "an unbroken address is broken");
  const lineHeight = 15 * 1.3;
  assert.ok(long.height <= 8 + 3 * lineHeight + 1, `cut after the third line: ${long.height}`);
  await page.close();
});

test("the start-up answer counts only until the first event", async () => {
  const cases = [
    // what, the answer, an event before it, the state shown after both
    ["the answer alone is shown", { ok: { ...STATE, status: { state: "transcribing" } } }, null, "transcribing"],
    ["a late idle answer leaves the event's state", { ok: STATE }, { state: "listening" }, "listening"],
    ["a failed answer changes nothing", { err: "no" }, null, "idle"],
  ];
  for (const [what, answer, event, shown] of cases) {
    const page = await indicator({ replies: { get_state: "hold" } });
    await page.waitForFunction(() => window.__fake.listeners.some((l) => l.event === "status"));
    if (event) await page.fire("status", event);
    await page.answer("get_state", answer);
    await page.settled();
    assert.equal((await look(page)).state, shown, what);
    const calls = (await page.calls()).slice(0, 2).map((c) => [c.cmd, c.args.event]);
    assert.deepEqual(calls, [["plugin:event|listen", "status"], ["get_state", undefined]], what);
    await page.close();
  }
  // Without get_state, the first event still shows the pill.
  const page = await indicator({ replies: { get_state: { err: "Command get_state not found" } } });
  await page.waitForFunction(() => window.__fake.listeners.some((l) => l.event === "status"));
  assert.equal((await status(page, { state: "listening" })).shown, true);
  await page.close();
});

test("the pill's outline is reported two frames after the one that draws a change, and again when its size changes", async () => {
  const page = await indicator();
  await page.waitForFunction(() => window.__fake.listeners.some((l) => l.event === "status"));
  await page.evaluate(() => window.__fake.countFrames());
  await page.waitForFunction(() => window.__fake.frames > 2);
  const reports = () => page.evaluate(() => window.__fake.outlines);
  // A change is drawn in the next frame. Reported in the frame after that, a
  // pill just shown could still be on the screen with its last showing.
  for (const state of ["listening", "transcribing", "idle", "listening"]) {
    const [before, sent] = await page.evaluate((state) => {
      const before = window.__fake.outlines.length;
      const sent = window.__fake.frames;
      window.__fake.emit("status", { state });
      return [before, sent];
    }, state);
    await page.waitForFunction((n) => window.__fake.outlines.length > n, before);
    const [report] = (await reports()).slice(before);
    assert.equal(report.frame - sent, 3, `${state}: frames from the event to the report`);
    assert.equal(report.box === null, state === "idle", state);
  }
  // A size of its own, with no new status: reported once more, with it.
  const before = (await reports()).length;
  await page.$eval(".pill", (pill) => (pill.style.width = "300px"));
  await page.waitForFunction((n) => window.__fake.outlines.length > n, before);
  assert.equal((await reports()).at(-1).box.width, 300);
  await page.close();
});

test("a voice level touches only the beak halves' custom property", async () => {
  const page = await indicator();
  await page.waitForSelector(".pill", { state: "attached" });
  await page.fire("status", { state: "listening" });
  await page.waitForFunction(() => window.__fake.listeners.some((l) => l.event === "voice-level" && !l.dropped));
  const changes = await page.evaluate(async () => {
    const seen = [];
    const pill = document.querySelector(".pill");
    const watch = new MutationObserver((records) =>
      records.forEach((r) => seen.push(`${r.type} ${r.target.className?.baseVal ?? r.target.className ?? r.target.nodeName} ${r.attributeName ?? ""}`)),
    );
    watch.observe(pill, { subtree: true, childList: true, attributes: true, characterData: true });
    // At the pace the engine sends them; then until the beak has come to
    // the last level (0.7 shaped as the follower shapes it) and one frame more.
    for (const level of [0.2, 0.9, 0.4, 0.7]) {
      window.__fake.emit("voice-level", level);
      await new Promise((r) => setTimeout(r, 33));
    }
    const half = pill.querySelector(".beak-lower");
    const last = Math.pow(0.7, 0.6).toFixed(3);
    const since = performance.now();
    await new Promise((done) => {
      const frame = (t) => {
        const there = half.style.getPropertyValue("--open") === last || t - since > 20_000;
        requestAnimationFrame(there ? done : frame);
      };
      requestAnimationFrame(frame);
    });
    watch.disconnect();
    return [...new Set(seen)].sort();
  });
  // On the halves that read it, never on the bird around them: a property the
  // children inherit grows the web process's memory with every frame.
  assert.deepEqual(changes, ["attributes beak-lower style", "attributes beak-upper style"]);
  await page.close();
});

test("the pill looks the same in both schemes; reduced motion drops the entrance, the blink and the beak", async () => {
  const colours = [];
  for (const media of [{ colorScheme: "light" }, { colorScheme: "dark" }, { reducedMotion: "reduce" }]) {
    const page = await indicator({ media });
    await page.waitForSelector(".pill", { state: "attached" });
    await countEntrances(page);
    const now = await status(page, { state: "transcribing" }, media.reducedMotion ? undefined : 1);
    colours.push(await page.$eval(".pill", (p) => [getComputedStyle(p).backgroundColor, getComputedStyle(p).color]));
    if (media.reducedMotion) {
      assert.deepEqual([now.entrances, now.blinks], [0, false]);
      await status(page, { state: "listening" });
      await page.settled();
      assert.equal((await page.calls("plugin:event|listen")).filter((c) => c.args.event === "voice-level").length, 0);
    } else {
      assert.deepEqual([now.entrances, now.blinks], [1, true]);
    }
    await page.close();
  }
  assert.deepEqual(colours, Array(3).fill(["rgb(23, 18, 13)", "rgb(238, 246, 248)"]));
});

test("dictation after dictation leaves the bridge holding no more callbacks than the first", async () => {
  const page = await indicator();
  await page.waitForFunction(() => window.__fake.listeners.some((l) => l.event === "status"));
  const live = () => page.evaluate(() => window.__fake.liveCallbacks());
  const dictate = async () => {
    await status(page, { state: "listening" });
    await page.waitForFunction(() => window.__fake.listeners.some((l) => l.event === "voice-level" && !l.dropped));
    await status(page, { state: "transcribing" });
    await status(page, { state: "idle" });
    await page.waitForFunction(() => window.__fake.listeners.every((l) => l.event !== "voice-level" || l.dropped));
  };
  await dictate();
  const after = await live();
  for (let i = 0; i < 4; ++i) await dictate();
  assert.equal(await live(), after);
  await page.close();
});
