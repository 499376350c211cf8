import assert from "node:assert/strict";
import { test } from "node:test";
import { pageOpener, STATE } from "./rig.mjs";
import { languageOptions } from "../../../ui/src/views/settings-model.js";

const openPage = pageOpener();

const SIGNED_IN = { ...STATE, email: "me@tavik.example" };
const withSettings = (change, rest = {}) => ({ ...STATE, ...rest, settings: { ...STATE.settings, ...change } });
const withPermissions = (change, rest = {}) => ({ ...STATE, ...rest, permissions: { ...STATE.permissions, ...change } });

// The view as the tests compare it: each element by tag and classes.
const shape = (page, selector) =>
  page.$$eval(selector, (els) => els.map((el) => [el.tagName.toLowerCase(), ...el.classList].join(".")));
const options = (page, id) => page.$$eval(`select#${id} option`, (os) => os.map((o) => [o.value, o.textContent]));
const footer = (page) =>
  page.$eval(".window-footer p[role=status]", (p) => ({ text: p.textContent, class: p.className, role: p.getAttribute("role") }));
const args = async (page, cmd) => (await page.calls(cmd)).map((c) => c.args);
// A new record from elsewhere, as after another window's change.
async function pushRecord(page, record, settled, arg) {
  await page.setReply("get_state", { ok: record });
  await page.fire("state-changed", null);
  await page.waitForFunction(settled, arg);
}

test("the whole window: header, account, dictation, advanced and footer", async () => {
  const page = await openPage({ replies: { get_state: { ok: SIGNED_IN } } });
  await page.waitForSelector("main.settings");
  assert.deepEqual(await shape(page, "main > *"), ["div.window-body", "footer.window-footer"]);
  assert.deepEqual(await shape(page, ".window-body > *"), ["header.settings-head", "section", "section", "details.disclosure"]);
  assert.deepEqual(await shape(page, ".settings-head > *"), ["h1.visually-hidden", "span.lockup", "p"]);
  assert.equal(await page.textContent("h1"), "Tavik settings");
  assert.equal(await page.innerHTML(".settings-head p"), "Hold <kbd>Right Ctrl</kbd> to talk");

  const headings = await page.$$eval("section", (ss) =>
    ss.map((s) => [s.getAttribute("aria-labelledby"), s.querySelector("h2").id, s.querySelector("h2").textContent]));
  assert.deepEqual(headings, [["account-heading", "account-heading", "Account"], ["preferences-heading", "preferences-heading", "Dictation"]]);
  const account = await page.$eval("section .row", (r) => ({
    shape: [...r.children].map((c) => [c.tagName.toLowerCase(), ...(c.tagName === "svg" ? [c.classList[1]] : c.classList)].join(".")),
    email: r.querySelector(".account-email").textContent,
    title: r.querySelector(".account-email").title,
    button: [r.querySelector("button").type, r.querySelector("button").textContent],
  }));
  assert.deepEqual(account, {
    shape: ["svg.lucide-circle-user", "span.row-label.account-email", "button"],
    email: "me@tavik.example",
    title: "me@tavik.example",
    button: ["button", "Sign out"],
  });

  // Each dictation row: its icon, its label tied to the control.
  const rows = await page.$$eval("#preferences-heading + .rows > .row", (rs) =>
    rs.map((r) => {
      const label = r.querySelector("label.row-label");
      return [r.firstElementChild.classList[1], label.textContent, document.getElementById(label.htmlFor).tagName];
    }));
  assert.deepEqual(rows, [
    ["lucide-keyboard", "Push-to-talk key", "SELECT"],
    ["lucide-languages", "Language you speak", "SELECT"],
    ["lucide-power", "Start Tavik when you log in", "INPUT"],
  ]);
  assert.deepEqual(await options(page, "hotkey"), STATE.hotkeys.map((h) => [h.id, h.label]));
  assert.deepEqual(await options(page, "language"), languageOptions);
  assert.equal(await page.$eval("#language", (s) => s.selectedOptions[0].textContent), "Detect automatically");
  assert.deepEqual(
    await page.$eval("#start-at-login", (s) => [s.className, s.type, s.getAttribute("role"), s.checked]),
    ["switch", "checkbox", "switch", true],
  );

  const advanced = await page.$eval("details", (d) => {
    const field = d.querySelector("#backend-url");
    return {
      open: d.open,
      summary: [d.querySelector("summary svg").classList[1], d.querySelector("summary").textContent],
      form: [d.querySelector("form").className, d.querySelector("form").noValidate],
      field: [field.type, field.inputMode, field.spellcheck, field.required, field.getAttribute("aria-describedby"), field.value],
      label: [d.querySelector("label").htmlFor, d.querySelector("label").textContent],
      save: [d.querySelector("button").type, d.querySelector("button").textContent, d.querySelector("button").disabled],
      hint: [d.querySelector(".row-hint").id, d.querySelector(".row-hint").textContent],
    };
  });
  assert.deepEqual(advanced, {
    open: false,
    summary: ["lucide-chevron-right", "Advanced"],
    form: ["rows", true],
    field: ["url", "url", false, true, "backend-url-hint", "https://tavik.example"],
    label: ["backend-url", "Server"],
    save: ["submit", "Save", true],
    hint: ["backend-url-hint", "Changing the server signs you out."],
  });
  assert.equal(await page.textContent(".window-footer .version"), "Version 0.1.0");
  assert.deepEqual(await footer(page), { text: "", class: "footer-status footer-error", role: "status" });
  assert.deepEqual(await page.violations(), []);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("notices: the microphone first, then the problems with Fix this, or that push-to-talk is unavailable", async () => {
  const page = await openPage({ replies: { open_onboarding: { err: "cannot open the onboarding window" } } });
  await page.waitForSelector("main.settings");
  const notices = () =>
    page.$$eval(".notice", (ns) =>
      ns.map((n) => [
        n.getAttribute("role"),
        n.firstElementChild.classList.contains("lucide-triangle-alert"),
        [...n.querySelectorAll(".notice-text > p")].map((p) => p.textContent),
        n.querySelector(".notice-text + button")?.textContent ?? null,
      ]));
  const cases = [
    ["all in place", STATE, []],
    ["an empty microphone error", { ...STATE, microphone_error: "" }, []],
    ["a microphone error and a key that cannot be read", withPermissions({ keyboards: 0, ready: false }, { microphone_error: "no microphone found" }), [
      ["alert", true, ["no microphone found"], null],
      [null, true, ["Tavik can’t read the Right Ctrl key yet."], "Fix this"],
    ]],
    ["several problems, one paragraph each", withPermissions({ keyboards: 0, can_type: false, microphone: "denied" }), [
      [null, true, ["Tavik can’t read the Right Ctrl key yet.", "Tavik can’t type into other apps yet.", "Tavik can’t use the microphone yet."], "Fix this"],
    ]],
    ["push-to-talk unsupported: no problems listed", withPermissions({ supported: false, keyboards: 0 }), [
      [null, true, ["Push-to-talk isn’t available on this system yet."], null],
    ]],
  ];
  for (const [what, record, expected] of cases) {
    await pushRecord(page, record, (n) => document.querySelectorAll(".notice").length === n, expected.length);
    assert.deepEqual(await notices(), expected, what);
  }
  // Notices stand between the header and the account.
  await pushRecord(page, cases[2][1], () => document.querySelectorAll(".notice").length === 2);
  assert.deepEqual(await shape(page, ".window-body > *"), ["header.settings-head", "div.notice", "div.notice", "section", "section", "details.disclosure"]);
  // Fix this brings up the welcome window; its failure shows nothing and the button stays usable.
  await page.click("text=Fix this");
  await page.click("text=Fix this");
  await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd === "open_onboarding").length === 2);
  assert.equal(await page.isDisabled("text=Fix this"), false);
  assert.deepEqual(await footer(page), { text: "", class: "footer-status footer-error", role: "status" });
  assert.equal(await page.$(".form-error"), null);
  await page.close();
});

test("stored values outside the lists are offered as themselves", async () => {
  const page = await openPage({ replies: { get_state: { ok: withSettings({ hotkey: "KEY_F5", language: "xx" }) } } });
  await page.waitForSelector("main.settings");
  assert.deepEqual((await options(page, "hotkey")).slice(-2), [["KEY_F13", "F13"], ["KEY_F5", "F5"]]);
  assert.deepEqual((await options(page, "language")).length, 22);
  assert.deepEqual((await options(page, "language")).at(-1), ["xx", "xx"]);
  assert.deepEqual([await page.inputValue("#hotkey"), await page.inputValue("#language")], ["KEY_F5", "xx"]);
  assert.equal(await page.textContent("kbd"), "F5");
  assert.equal(await page.$(".row-hint:not(#backend-url-hint)"), null);
  // The Fn key of other systems brings its hint under the key row.
  await pushRecord(page, withSettings({ hotkey: "KEY_FN" }), () => document.querySelector("kbd").textContent === "FN");
  assert.deepEqual(await shape(page, "#preferences-heading + .rows > *"), ["div.row", "p.row-hint", "div.row", "div.row"]);
  assert.equal(
    await page.textContent("#preferences-heading + .rows > .row-hint"),
    "In System Settings → Keyboard, set “Press 🌐 key to” to “Do Nothing”, or macOS will react to this key too.",
  );
  await page.close();
});

test("a choice saves with the stored values beside it; Saved shows 2000 ms, a failure until the next save", async () => {
  const page = await openPage({ clock: "paused", replies: { save_settings: "hold" } });
  await page.clock.runFor(100);
  await page.waitForSelector("main.settings");
  const controls = () => page.$$eval("#hotkey, #language, #start-at-login", (cs) => cs.map((c) => c.disabled));
  const later = (ms) => page.clock.runFor(ms);

  await page.selectOption("#language", "fr");
  assert.deepEqual(await args(page, "save_settings"), [{ backendUrl: "https://tavik.example", hotkey: "KEY_RIGHTCTRL", language: "fr" }]);
  assert.equal(await page.inputValue("#language"), "", "the select shows the stored value until the answer");
  assert.deepEqual(await controls(), [true, true, true]);
  await page.answer("save_settings", { ok: withSettings({ language: "fr" }) });
  assert.deepEqual(await footer(page), { text: "Saved", class: "footer-status", role: "status" });
  assert.equal(await page.inputValue("#language"), "fr");
  assert.deepEqual(await controls(), [false, false, false]);

  // A second save 1500 ms later: cleared when it starts, then 2000 ms from its own answer.
  await later(1500);
  await page.selectOption("#hotkey", "KEY_F9");
  assert.equal((await footer(page)).text, "");
  assert.deepEqual((await args(page, "save_settings"))[1], { backendUrl: "https://tavik.example", hotkey: "KEY_F9", language: "fr" });
  await page.answer("save_settings", { ok: withSettings({ language: "fr", hotkey: "KEY_F9" }) });
  await later(1999);
  assert.equal((await footer(page)).text, "Saved");
  await later(1);
  assert.deepEqual(await footer(page), { text: "", class: "footer-status footer-error", role: "status" });
  assert.equal(await page.textContent("kbd"), "F9");

  // A refusal keeps the stored value and stays in the danger colour until the next save starts.
  await page.selectOption("#hotkey", "KEY_F12");
  await page.answer("save_settings", { err: "Could not save settings: No space left on device" });
  await later(60_000);
  assert.deepEqual(await footer(page), { text: "Could not save settings: No space left on device", class: "footer-status footer-error", role: "status" });
  assert.equal(await page.inputValue("#hotkey"), "KEY_F9");
  assert.equal(await page.$eval(".footer-error", (p) => getComputedStyle(p).color), "rgb(179, 38, 30)");
  await page.selectOption("#language", "de");
  assert.equal((await footer(page)).text, "");
  await page.answer("save_settings", { ok: withSettings({ language: "de", hotkey: "KEY_F9" }) });
  assert.equal((await footer(page)).text, "Saved");
  assert.equal(await page.$eval(".footer-status", (p) => [getComputedStyle(p).color, getComputedStyle(p).textAlign].join()), "rgb(11, 110, 59),right");
  assert.equal((await page.calls("save_settings")).length, 4);
  await page.close();
});

test("the switch waits for the answer and then shows what it says", async () => {
  // On a paused clock, so that "Saved" cannot have gone by the time it is read.
  const page = await openPage({ clock: "paused", replies: { set_start_at_login: "hold" } });
  await page.clock.runFor(100);
  await page.waitForSelector("#start-at-login");
  const sw = () => page.$eval("#start-at-login", (s) => [s.checked, s.disabled]);
  await page.click("#start-at-login");
  assert.deepEqual(await sw(), [true, true]);
  assert.deepEqual(await args(page, "set_start_at_login"), [{ enabled: false }]);
  await page.answer("set_start_at_login", { ok: { ...STATE, start_at_login: false } });
  await page.waitForFunction(() => !document.querySelector("#start-at-login").disabled);
  assert.deepEqual([await sw(), (await footer(page)).text], [[false, false], "Saved"]);

  await page.click("#start-at-login");
  assert.deepEqual((await args(page, "set_start_at_login"))[1], { enabled: true });
  await page.answer("set_start_at_login", { err: "Could not change start at login: Permission denied" });
  await page.waitForFunction(() => !document.querySelector("#start-at-login").disabled);
  assert.deepEqual([await sw(), (await footer(page)).text], [[false, false], "Could not change start at login: Permission denied"]);
  await page.close();
});

test("the server field: Save only for a changed address, the text sent as typed, the draft kept until the stored address changes", async () => {
  const page = await openPage({ replies: { save_settings: "hold" } });
  await page.waitForSelector("main.settings");
  await page.click("summary");
  const save = () => page.isDisabled("details button");
  assert.equal(await save(), true);
  await page.press("#backend-url", "Enter");

  await page.fill("#backend-url", " https://tavik.example/ ");
  assert.equal(await save(), false);
  await page.press("#backend-url", "Enter");
  assert.deepEqual(await args(page, "save_settings"), [{ backendUrl: " https://tavik.example/ ", hotkey: "KEY_RIGHTCTRL", language: "" }]);
  assert.equal(await save(), true, "busy");
  assert.equal(await page.isEditable("#backend-url"), true, "the field stays editable while busy");
  await page.press("#backend-url", "Enter");
  // The back end stored the same address after normalising it: the typed text stays.
  await page.answer("save_settings", { ok: STATE });
  await page.waitForFunction(() => !document.querySelector("details button").disabled);
  assert.equal(await page.inputValue("#backend-url"), " https://tavik.example/ ");
  assert.equal((await page.calls("save_settings")).length, 1);

  // A record carrying the same address keeps the draft; a new stored address replaces it.
  await pushRecord(page, { ...STATE, start_at_login: false }, () => !document.querySelector("#start-at-login").checked);
  assert.equal(await page.inputValue("#backend-url"), " https://tavik.example/ ");
  await pushRecord(page, withSettings({ backend_url: "http://127.0.0.1:8765" }), () =>
    document.querySelector("#backend-url").value === "http://127.0.0.1:8765");
  assert.equal(await save(), true);

  // Saving another address: the answered record (signed out) brings the stored one.
  await page.fill("#backend-url", "https://other.example");
  await page.click("details button");
  await page.answer("save_settings", { ok: withSettings({ backend_url: "https://other.example" }) });
  await page.waitForFunction(() => document.querySelector(".window-footer p[role=status]").textContent === "Saved");
  assert.deepEqual([await page.inputValue("#backend-url"), await save()], ["https://other.example", true]);
  // A refused address leaves the draft for the user to correct.
  await page.fill("#backend-url", "http://tavik.example");
  await page.click("details button");
  const refusal = "The server address must start with https:// (http:// is only allowed for localhost).";
  await page.answer("save_settings", { err: refusal });
  await page.waitForFunction((t) => document.querySelector(".window-footer p[role=status]").textContent === t, refusal);
  assert.equal(await page.inputValue("#backend-url"), "http://tavik.example");
  await page.close();
});

test("signing out: busy once, a failure under the row, success brings the sign-in form and a sign-in the row back", async () => {
  const email = `a.very.long.address.that.does.not.fit.${"x".repeat(60)}@tavik.example`;
  const page = await openPage({ replies: { get_state: { ok: { ...STATE, email } }, sign_out: "hold", sign_in: { ok: SIGNED_IN } } });
  await page.waitForSelector(".account-email");
  const cut = await page.$eval(".account-email", (e) => {
    const s = getComputedStyle(e);
    return [e.scrollWidth > e.clientWidth, s.textOverflow, s.whiteSpace, e.getBoundingClientRect().height < 30, s.userSelect, e.title];
  });
  assert.deepEqual(cut, [true, "ellipsis", "nowrap", true, "text", email]);
  const button = () => page.$eval("section .row button", (b) => [b.textContent, b.disabled]);

  await page.click("text=Sign out");
  assert.deepEqual(await button(), ["Sign out", true]);
  await page.answer("sign_out", { err: "Something went wrong on the Tavik server." });
  await page.waitForSelector(".row + p.form-error");
  assert.deepEqual(
    await page.$eval(".row + p.form-error", (p) => [p.getAttribute("role"), p.children.length, p.textContent]),
    ["alert", 0, "Something went wrong on the Tavik server."],
  );
  assert.deepEqual(await button(), ["Sign out", false]);
  // The next attempt clears the old failure; its success shows the form, not focused.
  await page.click("text=Sign out");
  assert.equal(await page.$("p.form-error"), null);
  await page.answer("sign_out", { ok: STATE });
  await page.waitForSelector("#email");
  assert.notEqual(await page.evaluate(() => document.activeElement.id), "email");
  assert.equal((await page.calls("sign_out")).length, 2);

  await page.fill("#email", "me@tavik.example");
  await page.fill("#password", "pw");
  await page.click("button.primary");
  await page.waitForSelector("text=me@tavik.example");
  assert.equal(await page.$("#email"), null);
  await page.close();
});

// Opening "Advanced" by a press of its summary, from the keyboard or the
// pointer: where the body's scroll stood once the toggle had run, whether
// every revealed line lies inside the body then, and whether it does later.
async function openAdvanced(page, how) {
  await page.$eval(".window-body", (b) => (b.scrollTop = 0));
  if (how === "key") {
    await page.focus("details.disclosure summary");
    await page.keyboard.press("Enter");
  } else {
    await page.click("details.disclosure summary");
  }
  // "toggle" comes in a task of its own after the press: wait for it.
  await page.waitForFunction(() => "__scrollAtToggle" in window);
  const { atToggle, insideAtToggle } = await page.evaluate(() => ({
    atToggle: window.__scrollAtToggle,
    insideAtToggle: window.__insideAtToggle,
  }));
  const later = await page
    .waitForFunction(() => {
      const body = document.querySelector(".window-body").getBoundingClientRect();
      return ["#backend-url", "#backend-url-hint"].every((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return r.top >= body.top - 0.5 && r.bottom <= body.bottom + 0.5;
      });
    }, null, { timeout: 30_000 })
    .then(() => true, () => false);
  return { atToggle, insideAtToggle, later, scrollTop: await page.$eval(".window-body", (b) => b.scrollTop) };
}

const watchToggle = (page) =>
  page.$eval("details.disclosure", (d) =>
    // Runs after the view's own toggle handler, which was added first.
    d.addEventListener("toggle", () => {
      const body = document.querySelector(".window-body");
      window.__scrollAtToggle = body.scrollTop;
      const b = body.getBoundingClientRect();
      const r = document.querySelector("#backend-url-hint").getBoundingClientRect();
      window.__insideAtToggle = r.bottom <= b.bottom + 0.5;
    }),
  );

test("opening Advanced brings the server field and its hint into view, smoothly unless motion is reduced", async () => {
  const cases = [
    // signed out the window is taller than its content: the hint opens below the footer
    ["signed out, pointer", STATE, "no-preference", "pointer"],
    ["signed out, keyboard", STATE, "no-preference", "key"],
    ["signed out, reduced motion", STATE, "reduce", "pointer"],
    ["signed out with an error, reduced motion", { ...STATE, microphone_error: "no microphone found" }, "reduce", "key"],
    // signed in it all fits: nothing moves
    ["signed in", SIGNED_IN, "no-preference", "pointer"],
  ];
  for (const [what, record, reducedMotion, how] of cases) {
    const page = await openPage({ replies: { get_state: { ok: record } }, media: { reducedMotion } });
    await page.waitForSelector("main.settings");
    const fits = await page.$eval(".window-body", (b) => b.scrollHeight <= b.clientHeight);
    await watchToggle(page);
    const seen = await openAdvanced(page, how);
    assert.equal(seen.later, true, `${what}: the revealed lines come into view`);
    if (record === SIGNED_IN) {
      assert.equal(fits, true, what);
      assert.equal(seen.scrollTop, 0, `${what}: already in view, so no jump`);
    } else if (reducedMotion === "reduce") {
      assert.equal(seen.insideAtToggle, true, `${what}: in view at once`);
    } else {
      assert.deepEqual([seen.atToggle, seen.insideAtToggle], [0, false], `${what}: scrolls over time, not in one jump`);
    }
    await page.close();
  }
});
