import assert from "node:assert/strict";
import { test } from "node:test";
import { pageOpener, STATE } from "./rig.mjs";

const openPage = pageOpener();

const signInCalls = async (page) => (await page.calls("sign_in")).map((c) => c.args);
const errorLine = (page) => page.evaluate(() => {
  const p = document.querySelector("form .form-error");
  return p && { role: p.getAttribute("role"), icon: p.firstElementChild?.classList.contains("lucide-circle-alert"), text: p.textContent };
});

test("the form checks its fields before it sends anything", async () => {
  const page = await openPage({ label: "onboarding", replies: { sign_in: { err: "Sign in to Tavik first." } } });
  await page.waitForSelector("#email");
  assert.equal(await page.evaluate(() => document.activeElement.id), "email", "the welcome flow focuses the e-mail");
  const cases = [
    ["   ", "secret", []],
    ["a@b.c", "", []],
    // The browser itself strips the blanks round an e-mail field's value.
    ["  a@b.c ", "   ", [{ email: "a@b.c", password: "   " }]],
  ];
  for (const [email, password, sent] of cases) {
    await page.fill("#email", email);
    await page.fill("#password", password);
    await page.press("#password", "Enter");
    await page.waitForFunction(() => !document.querySelector("button.primary").disabled);
    assert.deepEqual(await signInCalls(page), sent, JSON.stringify([email, password]));
  }
  await page.waitForSelector("text=Sign in to Tavik first.");
  assert.deepEqual(await page.violations(), []);
  await page.close();
});

test("a sign-in in flight is busy once; its failure stays under the filled fields", async () => {
  const page = await openPage({ replies: { sign_in: "hold", open_signup: { err: "Could not open your browser: no browser" } } });
  await page.waitForSelector("#email");
  assert.notEqual(await page.evaluate(() => document.activeElement.id), "email", "the settings window does not take the focus");
  await page.fill("#email", "me@tavik.example");
  await page.fill("#password", "pw");
  await page.click("button.primary");
  await page.press("#password", "Enter");
  await page.press("#email", "Enter");
  const button = await page.$("button.primary");
  assert.deepEqual([await button.textContent(), await button.isDisabled()], ["Signing in…", true]);
  assert.equal((await signInCalls(page)).length, 1);
  // "Create an account" works while busy, and its failure shows in the same line.
  await page.click("text=Create an account");
  await page.waitForSelector(".form-error");
  assert.deepEqual(await errorLine(page), { role: "alert", icon: true, text: "Could not open your browser: no browser" });

  await page.answer("sign_in", { err: "Sign in to Tavik first." });
  await page.waitForFunction(() => document.querySelector("button.primary").textContent === "Sign in");
  assert.deepEqual(await errorLine(page), { role: "alert", icon: true, text: "Sign in to Tavik first." });
  assert.deepEqual([await page.inputValue("#email"), await page.inputValue("#password")], ["me@tavik.example", "pw"]);

  // An empty failure text shows no line at all; a new attempt clears the old one first.
  await page.click("button.primary");
  assert.equal(await errorLine(page), null);
  await page.answer("sign_in", { err: "" });
  await page.waitForFunction(() => !document.querySelector("button.primary").disabled);
  assert.equal(await errorLine(page), null);

  // Success hands the record to the view, which shows the account.
  await page.click("button.primary");
  await page.answer("sign_in", { ok: { ...STATE, email: "me@tavik.example" } });
  await page.waitForSelector("text=me@tavik.example");
  assert.equal(await page.$("#email"), null);
  await page.close();
});

test("the select shows the stored value until an answer carries the new one", async () => {
  const page = await openPage({ replies: { save_settings: "hold" } });
  await page.waitForSelector("select#hotkey");
  const options = await page.$$eval("select#hotkey option", (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options, STATE.hotkeys.map((h) => [h.id, h.label]));
  assert.equal(await page.$eval(".select", (s) => s.lastElementChild.classList.contains("lucide-chevron-down")), true);
  await page.selectOption("select#hotkey", "KEY_F9");
  assert.equal(await page.inputValue("select#hotkey"), "KEY_RIGHTCTRL");
  assert.deepEqual((await page.calls("save_settings")).map((c) => c.args), [
    { backendUrl: "https://tavik.example", hotkey: "KEY_F9", language: "" },
  ]);
  await page.answer("save_settings", { ok: { ...STATE, settings: { ...STATE.settings, hotkey: "KEY_F9" } } });
  await page.waitForFunction(() => document.querySelector("select#hotkey").value === "KEY_F9");
  // A click on the chevron reaches the select.
  const box = await page.$eval(".select svg", (s) => s.getBoundingClientRect().toJSON());
  const hit = await page.evaluate(([x, y]) => document.elementFromPoint(x, y).tagName, [box.x + box.width / 2, box.y + box.height / 2]);
  assert.equal(hit, "SELECT");
  await page.close();
});

test("every icon is drawn 16 px wide with a 2 px stroke and hidden from assistive technology", async () => {
  const page = await openPage();
  await page.waitForSelector("svg.lucide");
  const icons = await page.$$eval("svg.lucide", (all) =>
    all.map((s) => [s.getAttribute("width"), s.getAttribute("height"), s.getAttribute("stroke-width"), s.getAttribute("aria-hidden"), s.getAttribute("fill"), s.getAttribute("viewBox")]),
  );
  assert.ok(icons.length >= 2);
  for (const icon of icons) assert.deepEqual(icon, ["16", "16", "3", "true", "none", "0 0 24 24"]);
  await page.close();
});
