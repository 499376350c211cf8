import assert from "node:assert/strict";
import { test } from "node:test";
import { pageOpener, STATE } from "./rig.mjs";

const openPage = pageOpener();

const welcome = (options = {}) => openPage({ label: "onboarding", viewport: { width: 520, height: 490 }, ...options });

const SIGNED_IN = { ...STATE, email: "tester@tavik.example" };
const withAccess = (state, permissions) => ({ ...state, permissions: { ...state.permissions, ...permissions } });
const KEY_UNREADABLE = withAccess(STATE, { keyboards: 0, ready: false });

// The flow as the user sees it.
const look = (page) =>
  page.evaluate(() => {
    const q = (s) => document.querySelector(s);
    const button = q(".window-footer button");
    return {
      heading: q("#step-heading")?.textContent ?? null,
      lead: q("section > .lead")?.textContent ?? null,
      panel: q(".try") ? "try" : q(".access") ? "access" : q("form") ? "sign-in" : null,
      step: q(".step-count")?.textContent ?? null,
      footer: button && [button.textContent, button.className, button.disabled],
    };
  });

const gets = async (page) => (await page.calls("get_state")).length;

// Hands the flow a new record the way the back end announces one.
async function announce(page, record) {
  const before = await gets(page);
  await page.setReply("get_state", { ok: record });
  await page.fire("state-changed", null);
  await page.waitForFunction((n) => window.__fake.calls.filter((c) => c.cmd === "get_state").length > n, before);
  await page.settled();
  return look(page);
}

test("steps, headings and the footer through a flow that needed access", async () => {
  const page = await welcome({ replies: { get_state: { ok: KEY_UNREADABLE } } });
  await page.waitForSelector(".access");
  const intro = "Hold Right Ctrl and talk. Let go, and Tavik types what you said into the app you’re using.";
  assert.deepEqual(await look(page), {
    heading: "Welcome to Tavik",
    lead: intro + " It needs your permission first, and your computer will ask for your password once.",
    panel: "access",
    step: "Step 1 of 3",
    footer: ["Skip for now", "quiet", false],
  });
  const walk = [
    ["access ready, signed out", STATE, { heading: "Sign in to start", lead: null, panel: "sign-in", step: "Step 2 of 3", footer: ["Sign in later", "quiet", false] }],
    ["signed in", SIGNED_IN, { heading: "Try it here", lead: null, panel: "try", step: "Step 3 of 3", footer: ["Try it later", "quiet", false] }],
    ["access lost while signed in", withAccess(SIGNED_IN, { ready: false, accessibility: false, keyboards: 0 }), { heading: "Welcome to Tavik", lead: intro + " macOS asks you to allow that first.", panel: "access", step: "Step 1 of 3", footer: ["Skip for now", "quiet", false] }],
    ["signed out elsewhere", STATE, { heading: "Sign in to start", lead: null, panel: "sign-in", step: "Step 2 of 3", footer: ["Sign in later", "quiet", false] }],
  ];
  for (const [what, record, expected] of walk) assert.deepEqual(await announce(page, record), expected, what);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("a flow that never needed access has two steps; an unsupported system says so", async () => {
  const page = await welcome();
  await page.waitForSelector("form");
  assert.deepEqual(await look(page), {
    heading: "Welcome to Tavik",
    lead: "Hold Right Ctrl and talk. Let go, and Tavik types what you said into the app you’re using.",
    panel: "sign-in",
    step: "Step 1 of 2",
    footer: ["Sign in later", "quiet", false],
  });
  assert.equal(await page.$eval(".lead kbd", (k) => k.textContent), "Right Ctrl");
  // A sign-in's own answer moves on to the last step.
  await page.setReply("sign_in", { ok: SIGNED_IN });
  await page.setReply("get_state", { ok: SIGNED_IN });  // what a load after the sign-in finds
  await page.fill("#email", "tester@tavik.example");
  await page.fill("#password", "pw");
  await page.press("#password", "Enter");
  await page.waitForSelector(".try");
  assert.deepEqual((await look(page)).step, "Step 2 of 2");
  const unsupported = await announce(page, withAccess(STATE, { supported: false, ready: false }));
  assert.deepEqual([unsupported.panel, unsupported.step], ["sign-in", "Step 1 of 2"], "nothing to set up");
  assert.equal(await page.textContent(".window-body > p.lead"), "Push-to-talk isn’t available on this system yet.");
  await page.close();
});

test("the access poll runs every 3000 ms only while access is needed", async () => {
  const page = await welcome({ clock: "paused", replies: { get_state: { ok: KEY_UNREADABLE } } });
  const advance = async (ms, step = 250) => {
    for (let t = 0; t < ms; t += step) await page.clock.runFor(Math.min(step, ms - t));
  };
  while (!(await page.$(".access"))) await advance(20, 20);
  const start = await page.evaluate(() => Date.now());
  const at = async (ms) => {
    await advance(ms - ((await page.evaluate(() => Date.now())) - start));
    return gets(page);
  };
  assert.equal(await gets(page), 1);
  assert.equal(await at(2960), 1, "the first reload comes 3000 ms after the start");
  assert.equal(await at(3040), 2);
  // A record that still needs access leaves the timer running as it was.
  await at(4000);
  await page.fire("state-changed", null);
  assert.equal(await at(4020), 3);
  assert.equal(await at(5960), 3);
  assert.equal(await at(6040), 4, "not restarted by the new record");
  // A failed reload changes nothing: the poll goes on.
  await page.setReply("get_state", { err: "Can't reach the Tavik server. Check your connection and try again." });
  assert.equal(await at(9040), 5);
  assert.ok(await page.$(".access"));
  assert.equal(await at(12040), 6);
  // Access ready: the timer stops.
  await page.setReply("get_state", { ok: STATE });
  await page.fire("state-changed", null);
  await at(12100);
  assert.ok(await page.$("form"), "on to sign-in");
  assert.equal(await at(30000), 7);
  await page.close();
});

test("the try-it step follows the dictation and reports tried", async () => {
  const page = await welcome({ replies: { get_state: { ok: SIGNED_IN } } });
  await page.waitForSelector(".try-box");
  const box = () =>
    page.evaluate(() => {
      const b = document.querySelector(".try-box");
      const line = document.querySelector(".try-status");
      return {
        focused: document.activeElement === b,
        filled: b.hasAttribute("data-filled"),
        line: line.textContent,
        error: line.hasAttribute("data-error"),
        footer: document.querySelector(".window-footer button").textContent,
      };
    });
  const status = (s) => announce(page, { ...SIGNED_IN, status: s }).then(box);
  assert.deepEqual(await box(), { focused: true, filled: false, line: "", error: false, footer: "Try it later" });

  // Text typed before the engine has listened does not count.
  await page.keyboard.type("typed by hand");
  assert.deepEqual(await box(), { focused: true, filled: false, line: "", error: false, footer: "Try it later" });
  await page.fill(".try-box", "");

  // A key released without a result.
  assert.equal((await status({ state: "listening" })).line, "Listening…");
  assert.equal((await status({ state: "idle" })).line, "Nothing came through. Hold the key while you speak.");

  // A whole dictation: the words arrive while transcribing.
  assert.equal((await status({ state: "listening" })).line, "Listening…");
  assert.equal((await status({ state: "transcribing" })).line, "Transcribing…");
  await page.keyboard.type("hello world ");
  assert.deepEqual(await status({ state: "idle" }), {
    focused: true, filled: true, line: "That’s it. Tavik types like this in any app.", error: false, footer: "Done",
  });
  assert.equal(await page.getAttribute(".window-footer button", "class"), "primary");
  assert.deepEqual(await status({ state: "error", message: "Tavik is busy. Try again in a moment." }), {
    focused: true, filled: true, line: "Tavik is busy. Try again in a moment.", error: true, footer: "Done",
  });
  await status({ state: "idle" });

  // Elsewhere, then back: the window's focus hands the box the focus again.
  await page.focus(".window-footer button");
  assert.equal((await box()).line, "Click the box first, so your words land there.");
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  assert.deepEqual((await box()).line, "That’s it. Tavik types like this in any app.");
  assert.equal((await box()).focused, true);
  // Once listened, hand-typed text counts too; an emptied box does not.
  await page.fill(".try-box", "   ");
  assert.deepEqual([(await box()).filled, (await box()).footer], [false, "Try it later"]);
  await page.keyboard.type("mine");
  assert.deepEqual([(await box()).filled, (await box()).footer], [true, "Done"]);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("finishing disables the button until the answer; a failure shows and lets it be pressed again", async () => {
  const page = await welcome({ replies: { finish_onboarding: "hold" } });
  await page.waitForSelector("form");
  const footer = () => look(page).then((l) => l.footer);
  const alert = () =>
    page.evaluate(() => {
      const a = document.querySelector(".window-body > p.form-error[role=alert]");
      return a && [a.firstElementChild.classList.contains("lucide-circle-alert"), a.textContent];
    });
  await page.click(".window-footer button");
  assert.deepEqual(await footer(), ["Sign in later", "quiet", true]);
  await page.answer("finish_onboarding", { err: "Could not save settings: disk full" });
  await page.waitForSelector(".window-body > p.form-error");
  assert.deepEqual(await alert(), [true, "Could not save settings: disk full"]);
  assert.deepEqual(await footer(), ["Sign in later", "quiet", false]);
  // The old failure stays while a new attempt runs; a success keeps the button off.
  await page.click(".window-footer button");
  assert.deepEqual(await alert(), [true, "Could not save settings: disk full"]);
  await page.answer("finish_onboarding", { ok: null });
  await page.settled();
  assert.deepEqual(await footer(), ["Sign in later", "quiet", true]);
  assert.equal((await page.calls("finish_onboarding")).length, 2);
  await page.close();
});
