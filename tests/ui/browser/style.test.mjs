import assert from "node:assert/strict";
import { test } from "node:test";
import { pageOpener } from "./rig.mjs";

const openPage = pageOpener();

// Pieces of the kinds the views build, added to the loaded settings window.
const FIXTURE = `
  <button id="disabled-primary" class="primary" disabled>Off</button>
  <button id="quiet" class="quiet">Quiet</button>
  <input id="off" type="checkbox" class="switch" role="switch">
  <input id="on" type="checkbox" class="switch" role="switch" checked>
  <p id="hidden-error" class="form-error" hidden>gone</p>
  <details class="disclosure" id="details"><summary><svg width="16" height="16" viewBox="0 0 24 24"></svg>Advanced</summary><p>inside</p></details>
  <div class="row" id="long-row"><span class="row-label">${"a very long label ".repeat(20)}</span><button>Go</button></div>`;

async function settings(media) {
  const page = await openPage({ media });
  await page.waitForSelector("#email");
  await page.evaluate((html) => document.querySelector(".window-body").insertAdjacentHTML("beforeend", html), FIXTURE);
  return page;
}

const look = (page, selector, props, pseudo) =>
  page.$eval(selector, (el, [ps, pseudo]) => {
    const s = getComputedStyle(el, pseudo);
    return Object.fromEntries(ps.map((p) => [p, s.getPropertyValue(p)]));
  }, [props, pseudo ?? null]);

test("light and dark schemes give their colours", async () => {
  const cases = [
    ["light", { bg: "rgb(234, 244, 247)", text: "rgb(23, 18, 13)", accent: "rgb(242, 106, 27)", logo: "on-light" }],
    ["dark", { bg: "rgb(16, 24, 28)", text: "rgb(238, 246, 248)", accent: "rgb(255, 122, 47)", logo: "on-dark" }],
  ];
  for (const [scheme, want] of cases) {
    const page = await settings({ colorScheme: scheme });
    assert.deepEqual(await look(page, "html", ["background-color", "color"]), { "background-color": want.bg, color: want.text }, scheme);
    for (const sel of ["button.primary", "kbd"]) {
      assert.deepEqual(await look(page, sel, ["background-color", "color"]), { "background-color": want.accent, color: "rgb(23, 18, 13)" }, `${scheme} ${sel}`);
    }
    const logo = await look(page, ".lockup", ["background-image", "width", "height"]);
    assert.match(logo["background-image"], new RegExp(`/assets/lockup-horizontal-${want.logo}-[A-Z0-9]{8}\\.svg`), scheme);
    assert.equal(logo.width, "112px");
    assert.equal(Math.round(parseFloat(logo.height)), 33);
    assert.deepEqual(await look(page, "h1", ["font-family"]), { "font-family": 'Caprasimo, ui-serif, Georgia, serif' });
    await page.close();
  }
});

test("a disabled primary button keeps its colours at half opacity and does not react to the pointer", async () => {
  const page = await settings();
  const rest = await look(page, "#disabled-primary", ["background-color", "opacity"]);
  assert.deepEqual(rest, { "background-color": "rgb(242, 106, 27)", opacity: "0.5" });
  await page.hover("#disabled-primary", { force: true });
  await page.mouse.down();
  assert.deepEqual(await look(page, "#disabled-primary", ["background-color", "opacity"]), rest);
  await page.mouse.up();
  await page.close();
});

test("the switch's thumb sits 3 px from the edge it rests at", async () => {
  const page = await settings({ reducedMotion: "reduce" });
  const thumb = (id) => page.$eval(id, (el) => {
    const box = el.getBoundingClientRect();
    const m = new DOMMatrix(getComputedStyle(el, "::before").transform);
    const left = 3 + m.e;
    return [left, box.width - (left + 16)];
  });
  assert.deepEqual(await thumb("#off"), [3, 17]);
  assert.deepEqual(await thumb("#on"), [17, 3]);
  await page.close();
});

test("hidden errors take no room, long labels shrink, only the window body scrolls", async () => {
  const page = await settings();
  assert.equal((await look(page, "#hidden-error", ["display"])).display, "none");
  const row = await page.$eval("#long-row", (r) => [r.getBoundingClientRect().right, r.lastElementChild.getBoundingClientRect().right]);
  assert.ok(row[1] <= row[0], "the button stays inside its row");
  await page.evaluate(() => document.querySelector(".window-body").insertAdjacentHTML("beforeend", '<div style="height:2000px"></div>'));
  const scroll = await page.evaluate(() => {
    const body = document.querySelector(".window-body");
    body.scrollTop = 500;
    window.scrollTo(0, 500);
    const footer = document.querySelector(".window-footer").getBoundingClientRect();
    return [body.scrollTop, document.scrollingElement.scrollTop, Math.round(footer.bottom)];
  });
  assert.deepEqual(scroll, [500, 0, 590]);
  await page.close();
});

test("page text cannot be selected, field text can", async () => {
  const page = await settings();
  const select = (sel) => look(page, sel, ["user-select"]).then((s) => s["user-select"]);
  assert.deepEqual([await select("h1"), await select("label"), await select("button.primary"), await select("#email")], ["none", "none", "none", "text"]);
  await page.close();
});

test("a pointer click shows no focus ring, the Tab key does", async () => {
  const page = await settings();
  await page.click("#quiet");
  assert.equal((await look(page, "#quiet", ["outline-style"]))["outline-style"], "none");
  await page.focus("#email");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  const focused = await page.evaluate(() => document.activeElement.textContent);
  assert.equal(focused, "Sign in");
  assert.deepEqual(await look(page, "button.primary", ["outline-style", "outline-width", "outline-offset", "outline-color"]), {
    "outline-style": "solid", "outline-width": "3px", "outline-offset": "2px", "outline-color": "rgb(23, 107, 158)",
  });
  await page.close();
});

test("with reduced motion controls change at once; without it they ease", async () => {
  for (const [motion, want] of [["reduce", "0s"], ["no-preference", "0.12s"]]) {
    const page = await settings({ reducedMotion: motion });
    await page.click("#details summary");
    const durations = [
      (await look(page, "button.primary", ["transition-duration"]))["transition-duration"],
      (await look(page, "#email", ["transition-duration"]))["transition-duration"],
      (await look(page, "#on", ["transition-duration"], "::before"))["transition-duration"],
      (await look(page, "#details summary svg", ["transition-duration"]))["transition-duration"],
    ];
    for (const d of durations) assert.equal(d.split(", ")[0], want, motion);
    if (motion === "reduce") {
      const turned = await page.$eval("#details summary svg", (s) => getComputedStyle(s).transform);
      assert.equal(turned, "matrix(0, 1, -1, 0, 0, 0)", "the open disclosure's chevron points down at once");
    }
    await page.close();
  }
});
