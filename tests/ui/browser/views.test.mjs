import assert from "node:assert/strict";
import { test } from "node:test";
import { join } from "node:path";
import { pageOpener, shotsDir, STATE } from "./rig.mjs";

const openPage = pageOpener();

test("the label picks the view, marks the document and nothing breaks the policy", async () => {
  const views = { indicator: ".pill", onboarding: "main.onboarding", settings: '[data-view="settings"]' };
  const cases = [
    ["indicator", "indicator"],
    ["onboarding", "onboarding"],
    ["settings", "settings"],
    ["", "settings"],
    ["Onboarding", "settings"],
  ];
  for (const [label, view] of cases) {
    const page = await openPage({ label });
    await page.waitForSelector(views[view], { state: "attached" });
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-window")), label);
    await page.evaluate(() => document.fonts.ready);
    const fonts = await page.evaluate(() => [...document.fonts].map((f) => `${f.family} ${f.status}`).sort());
    if (view !== "indicator") assert.deepEqual(fonts, ["Caprasimo loaded", "Figtree loaded"], label);
    assert.deepEqual(await page.violations(), [], label);
    assert.deepEqual(page.problems, [], label);
    await page.close();
  }
});

test("until a state has loaded the window is empty, or shows why it could not load", async () => {
  const page = await openPage({ replies: { get_state: "hold" } });
  await page.waitForSelector("main.window");
  assert.equal(await page.evaluate(() => document.getElementById("root").innerHTML), '<main class="window"></main>');
  await page.answer("get_state", { err: "Can't reach the Tavik server. Check your connection and try again." });
  assert.equal(
    await page.textContent("main.window > p.window-error"),
    "Can't reach the Tavik server. Check your connection and try again.",
  );
  // The next focus loads again, and a state replaces the error.
  await page.setReply("get_state", { ok: STATE });
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await page.waitForSelector('[data-view="settings"]');
  assert.equal(await page.$(".window-error"), null);
  // Once a state is there, a failed load is not shown.
  await page.setReply("get_state", { err: "<b>no</b>" });
  await page.fire("state-changed", null);
  await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd === "get_state").length === 3);
  assert.equal(await page.$(".window-error"), null);
  await page.close();
});

test("a state-changed event, a status event and a focus each load the state once", async () => {
  const page = await openPage({ label: "onboarding" });
  await page.waitForSelector("main.onboarding");
  await page.waitForFunction(() => window.__fake.listeners.length === 2);
  const listened = (await page.calls("plugin:event|listen")).map((c) => [c.args.event, c.args.target]);
  assert.deepEqual(listened, [["state-changed", { kind: "Any" }], ["status", { kind: "Any" }]]);
  const loads = async () => (await page.calls("get_state")).length;
  assert.equal(await loads(), 1);
  const triggers = [
    () => page.fire("state-changed", null),
    () => page.fire("status", { state: "listening" }),
    () => page.evaluate(() => window.dispatchEvent(new Event("focus"))),
  ];
  for (const [i, trigger] of triggers.entries()) {
    await trigger();
    await page.waitForFunction((n) => window.__fake.calls.filter((c) => c.cmd === "get_state").length === n, i + 2);
  }
  // Texts from the back end are shown as text.
  const markup = "<img src=x onerror=alert(1)>";
  await page.setReply("get_state", { ok: { ...STATE, email: "a@tavik.example", status: { state: "error", message: markup } } });
  await page.fire("state-changed", null);
  await page.waitForSelector(`text=${markup}`);
  assert.equal(await page.$("img"), null);
  await page.close();
});

test("the context menu opens only on text fields and text areas", async () => {
  const page = await openPage();
  await page.waitForSelector("#email");
  // Elements of the kinds the views use, to right-click on.
  await page.evaluate(() => {
    const add = (html) => document.querySelector(".window-body").insertAdjacentHTML("beforeend", html);
    add('<textarea id="area"></textarea><input id="switch" type="checkbox" class="switch" role="switch">');
    window.menus = [];
    window.addEventListener("contextmenu", (e) => window.menus.push([e.target.id || e.target.tagName, !e.defaultPrevented]));
  });
  const targets = [
    ["#email", "email", true],
    ["#area", "area", true],
    ["#switch", "switch", true],
    ["button.primary", "BUTTON", false],
    ["label[for=email]", "LABEL", false],
    [".window-footer", "FOOTER", false],
  ];
  for (const [selector] of targets) await page.click(selector, { button: "right" });
  assert.deepEqual(await page.evaluate(() => window.menus), targets.map(([, id, opens]) => [id, opens]));
  await page.close();
});

test("screenshots of each window in both schemes", { skip: !shotsDir }, async () => {
  for (const scheme of ["light", "dark"]) {
    for (const [label, viewport] of [["settings", null], ["onboarding", { width: 520, height: 490 }], ["indicator", { width: 480, height: 96 }]]) {
      const page = await openPage({ label, viewport, media: { colorScheme: scheme } });
      await page.waitForSelector("[data-view], .pill, main.onboarding", { state: "attached" });
      if (label === "indicator") await page.fire("status", { state: "listening" });
      else await page.click("button.primary");
      await page.evaluate(() => document.fonts.ready);
      // The entrances and transitions have ended; a blink goes on for ever.
      await page.evaluate(() =>
        Promise.all(document.getAnimations().filter((a) => a.effect.getComputedTiming().endTime !== Infinity).map((a) => a.finished)));
      await page.screenshot({ path: join(shotsDir, `${label}-${scheme}.png`) });
      await page.close();
    }
  }
});

test("every text the views show writes its apostrophes curly", async () => {
  const unready = { ...STATE.permissions, keyboards: 0, ready: false };
  const unsupported = { ...STATE.permissions, supported: false };
  const cases = [
    ["settings", { ...STATE, permissions: unready }],
    ["settings", { ...STATE, permissions: unsupported }],
    ["onboarding", { ...STATE, permissions: unready }],
    ["onboarding", { ...STATE, permissions: unsupported }],
  ];
  for (const [label, state] of cases) {
    {
      const page = await openPage({ label, replies: { get_state: { ok: state } } });
      await page.waitForSelector(".window-footer");
      const texts = await page.evaluate(() => [
        document.body.innerText,
        ...[...document.querySelectorAll("[placeholder], [aria-label], [title]")].flatMap((e) =>
          ["placeholder", "aria-label", "title"].map((a) => e.getAttribute(a) ?? ""),
        ),
      ].join("\n"));
      const what = `${label} ${JSON.stringify(state.permissions)}`;
      assert.match(texts, /\p{L}\u2019\p{L}/u, what);
      assert.doesNotMatch(texts, /\p{L}'\p{L}/u, what);
      await page.close();
    }
  }
});
