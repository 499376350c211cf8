import assert from "node:assert/strict";
import { test } from "node:test";
import { pageOpener, STATE } from "./rig.mjs";

const openPage = pageOpener();

const withAccess = (permissions) => ({ ...STATE, permissions: { ...STATE.permissions, ready: false, ...permissions } });
const NOT_PICKED_UP = "Access was granted, but this login hasn’t picked it up yet. Log out and back in.";

const welcome = (record, { replies = {}, ...options } = {}) =>
  openPage({ label: "onboarding", viewport: { width: 520, height: 490 }, replies: { get_state: { ok: record }, ...replies }, ...options });

// The panel's rows, buttons, lines and disclosure as the user meets them.
const panel = (page) =>
  page.evaluate(() => {
    const section = document.querySelector("section");
    const text = (e) => e.textContent;
    return {
      rows: [...section.querySelectorAll(".access-row")].map((r) => ({
        title: text(r.querySelector(".access-title")),
        ok: r.hasAttribute("data-ok"),
        icon: r.firstElementChild.getAttribute("class").match(/lucide-[a-z-]+/)[0],
        detail: r.querySelector(".access-text p:not(.access-title)")?.textContent ?? null,
        action: r.querySelector(":scope > button")
          ? [text(r.querySelector(":scope > button")), r.querySelector(":scope > button").className, r.querySelector(":scope > button").disabled]
          : null,
      })),
      buttons: [...section.querySelectorAll(":scope > button")].map((b) => [text(b), b.disabled]),
      leads: [...section.querySelectorAll(":scope > .lead")].map(text).slice(1),
      message: (() => {
        const m = section.querySelector(":scope > p.form-error[role=status]");
        return m && (m.hidden ? null : text(m));
      })(),
      advanced: (() => {
        const d = section.querySelector("details.disclosure");
        return d && { open: d.open, summary: text(d.querySelector("summary")), command: d.querySelector("input#setup-command")?.value };
      })(),
    };
  });

// Under a paused fake clock: only promises settle.
const flush = (page) => page.evaluate(async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
});

// Shows a record as the back end announces one; through a ready record
// first, so that the panel starts afresh.
async function showAfresh(page, record) {
  for (const r of [STATE, record]) {
    await page.setReply("get_state", { ok: r });
    await page.fire("state-changed", null);
    await page.waitForSelector(r === STATE ? "form" : ".access");
  }
}

test("the system-setup panel: its rows and what the record allows", async () => {
  const cases = [
    ["unreadable key, nothing to run", { keyboards: 0, setup_command: null, can_run_setup: false },
      { rows: [["Read the Right Ctrl key: not ready yet", false], ["Type into other apps: ready", true]], buttons: [], leads: ["Install Tavik from the .deb or .rpm package to set this up."], advanced: null }],
    ["a command only", { keyboards: 1, can_type: false, setup_command: "sudo tavik-setup", can_run_setup: false },
      { rows: [["Reading the Right Ctrl key (1 keyboard): ready", true], ["Type into other apps: not ready yet", false]], buttons: [], leads: [], advanced: { open: true, summary: "Advanced", command: "sudo tavik-setup" } }],
    ["a command and the button", { keyboards: 2, setup_command: "sudo tavik-setup", can_run_setup: true },
      { rows: [["Reading the Right Ctrl key (2 keyboards): ready", true], ["Type into other apps: ready", true]], buttons: [["Grant access", false]], leads: [], advanced: { open: false, summary: "Advanced", command: "sudo tavik-setup" } }],
    ["an empty command is none", { keyboards: 0, setup_command: "", can_run_setup: false },
      { rows: [["Read the Right Ctrl key: not ready yet", false], ["Type into other apps: ready", true]], buttons: [], leads: ["Install Tavik from the .deb or .rpm package to set this up."], advanced: null }],
  ];
  const page = await welcome(STATE);
  await page.waitForSelector("form");
  for (const [what, permissions, expected] of cases) {
    await showAfresh(page, withAccess(permissions));
    const p = await panel(page);
    assert.deepEqual(
      { rows: p.rows.map((r) => [r.title, r.ok]), buttons: p.buttons, leads: p.leads, advanced: p.advanced },
      expected,
      what,
    );
    for (const r of p.rows) assert.deepEqual([r.icon, r.detail, r.action], [r.ok ? "lucide-check" : "lucide-circle-dashed", null, null], what);
    assert.equal(p.message, null, what);
  }
  await page.close();
});

test("Grant access waits for the password, then shows why the step stays or moves on", async () => {
  const needs = withAccess({ keyboards: 0, setup_command: "sudo tavik-setup", can_run_setup: true });
  const page = await welcome(needs, { replies: { run_permission_setup: "hold" } });
  await page.waitForSelector(".access");
  // From its answer on, the back end's record is the one the command answered
  // with: a load that a focus or the poll starts then finds the same.
  const grant = async (answer) => {
    await page.click("section > button.primary");
    assert.deepEqual((await panel(page)).buttons, [["Waiting for your password…", true]]);
    if (answer.ok) await page.setReply("get_state", answer);
    await page.answer("run_permission_setup", answer);
    await page.waitForFunction(() => !document.querySelector("section > button.primary").disabled);
    return panel(page);
  };
  assert.equal((await grant({ err: "Setup was cancelled." })).message, "Setup was cancelled.");
  const granted = await grant({ ok: withAccess({ keyboards: 1, setup_command: "sudo tavik-setup", can_run_setup: true }) });
  assert.deepEqual([granted.message, granted.buttons, granted.rows[0].ok], [NOT_PICKED_UP, [["Grant access", false]], true]);
  // The message goes when a new attempt starts, and a ready record ends the step.
  await page.click("section > button.primary");
  assert.equal((await panel(page)).message, null);
  await page.setReply("get_state", { ok: STATE });
  await page.answer("run_permission_setup", { ok: STATE });
  await page.waitForSelector("form");
  assert.equal(await page.textContent(".step-count"), "Step 2 of 3");
  await page.close();
});

test("the permission panel: rows for each permission, one request at a time, settings always at hand", async () => {
  const cases = [
    ["accessibility off", { accessibility: false, keyboards: 0, microphone: "granted" }, [
      { title: "Accessibility: not ready yet", ok: false, detail: "Notices when you hold Right Ctrl and types for you. Turn Tavik on in the list that opens. Open System Settings", action: ["Allow", "primary", false] },
      { title: "Microphone: ready", ok: true, detail: null, action: null },
    ]],
    ["input monitoring missing", { accessibility: true, keyboards: 0, microphone: "denied" }, [
      { title: "Accessibility: ready", ok: true, detail: null, action: null },
      { title: "Input Monitoring: not ready yet", ok: false, detail: "macOS also wants this before Tavik can notice Right Ctrl. Open System Settings", action: ["Allow", "primary", false] },
      { title: "Microphone: not ready yet", ok: false, detail: "Turned off for Tavik. Turn it on in System Settings.", action: ["Open System Settings", "primary", false] },
    ]],
    ["keys readable, microphone blocked", { accessibility: true, keyboards: 1, microphone: "restricted" }, [
      { title: "Accessibility: ready", ok: true, detail: null, action: null },
      { title: "Microphone: not ready yet", ok: false, detail: "A policy on this Mac blocks the microphone. Ask whoever manages it to allow Tavik.", action: null },
    ]],
  ];
  const refused = (name) => `"${name}" is not a permission on this platform`;
  const page = await welcome(STATE, {
    replies: { request_permission: "hold", open_permission_settings: { err: "no settings here" } },
  });
  await page.waitForSelector("form");
  for (const [what, permissions, rows] of cases) {
    await showAfresh(page, withAccess(permissions));
    assert.deepEqual((await panel(page)).rows.map(({ icon, ...r }) => r), rows, what);
    assert.equal(await page.$$eval(".access-text kbd", (k) => k.length), 0, "the key is plain text in the details");
  }

  await showAfresh(page, withAccess({ accessibility: false, keyboards: 0, microphone: "undetermined" }));
  await page.click("text=So Tavik can hear you while you hold the key. >> xpath=../.. >> button");
  const busy = await panel(page);
  assert.deepEqual(busy.rows.map((r) => r.action), [["Allow", "primary", true], ["Waiting for your answer…", "primary", true]]);
  // The settings link works while the request runs, and reports its own failure.
  await page.click("button.link");
  await page.waitForSelector("section > p.form-error[role=status]:not([hidden])");
  assert.equal((await panel(page)).message, "no settings here");
  await page.answer("request_permission", { err: refused("microphone") });
  await page.waitForFunction(() => [...document.querySelectorAll(".access-row > button")].every((b) => !b.disabled));
  const after = await panel(page);
  assert.deepEqual([after.message, after.rows.map((r) => r.action[2])], [refused("microphone"), [false, false]]);
  // A granted request's record replaces the state.
  const granted = { ok: withAccess({ accessibility: true, keyboards: 1, microphone: "undetermined" }) };
  await page.click(".access-row:first-child button.primary");
  await page.setReply("get_state", granted);
  await page.answer("request_permission", granted);
  await page.waitForFunction(() => document.querySelectorAll(".access-row[data-ok]").length === 1);
  assert.equal((await panel(page)).message, null);
  assert.deepEqual(
    (await page.calls()).filter((c) => c.cmd.includes("permission")).map((c) => [c.cmd, c.args.permission]),
    [["request_permission", "microphone"], ["open_permission_settings", "accessibility"], ["request_permission", "accessibility"]],
  );
  await page.close();
});

test("Copy: Copied for 2000 ms after the first press, only when the copy worked, never after the panel has gone", async () => {
  const needs = withAccess({ keyboards: 0, setup_command: "sudo tavik-setup --all", can_run_setup: false });
  const page = await welcome(needs, { clock: true });
  await page.waitForSelector("#setup-command");
  // A clipboard and a copy command whose outcomes the test sets.
  await page.evaluate(() => {
    window.__copy = { write: "ok", command: true, written: [], commands: [] };
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: {
        writeText: async (text) => {
          if (window.__copy.write !== "ok") throw new DOMException("denied", "NotAllowedError");
          window.__copy.written.push(text);
        },
      },
    });
    document.execCommand = (name) => {
      const f = document.querySelector("#setup-command");
      window.__copy.commands.push([name, f.value.slice(f.selectionStart, f.selectionEnd)]);
      return window.__copy.command;
    };
  });
  const label = () => page.textContent(".setup-command-row button");
  const icon = () => page.$eval(".setup-command-row button svg", (s) => s.getAttribute("class").match(/lucide-[a-z-]+/)[0]);
  // Far enough ahead to be still to come on a busy machine.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 10000);
  const press = async () => {
    await page.click(".setup-command-row button");
    await flush(page);
  };

  await press();
  assert.deepEqual([await label(), await icon()], ["Copied", "lucide-check"]);
  await page.clock.runFor(500);
  await press();
  await page.clock.runFor(500);
  await press();
  await page.clock.runFor(990);
  assert.equal(await label(), "Copied");
  await page.clock.runFor(20);
  await flush(page);
  assert.deepEqual([await label(), await icon()], ["Copy", "lucide-copy"], "2000 ms after the first press");
  await page.clock.runFor(3000);

  // No clipboard: the field's copy command; when that fails too, no claim.
  await page.evaluate(() => (window.__copy.write = "fail"));
  await press();
  assert.equal(await label(), "Copied");
  await page.clock.runFor(2100);
  await page.evaluate(() => (window.__copy.command = false));
  await press();
  assert.equal(await label(), "Copy", "a failed copy is not reported as copied");
  assert.deepEqual(await page.evaluate(() => window.__copy), {
    write: "fail",
    command: false,
    written: Array(3).fill("sudo tavik-setup --all"),
    commands: [["copy", "sudo tavik-setup --all"], ["copy", "sudo tavik-setup --all"]],
  });

  // A timer still running when the panel goes away ends with it.
  await page.evaluate(() => {
    window.__copy.command = true;
    window.__timers = { set: [], cleared: [] };
    const [set, clear] = [window.setTimeout, window.clearTimeout];
    window.setTimeout = (fn, ms, ...a) => {
      const id = set(fn, ms, ...a);
      if (ms === 2000) window.__timers.set.push(id);
      return id;
    };
    window.clearTimeout = (id) => (window.__timers.cleared.push(id), clear(id));
  });
  await press();
  await page.setReply("get_state", { ok: STATE });
  await page.fire("state-changed", null);
  await flush(page);
  assert.ok(await page.$("form"), "the panel is gone");
  const timers = await page.evaluate(() => window.__timers);
  assert.equal(timers.set.length, 1);
  assert.ok(timers.cleared.includes(timers.set[0]), "its timer was cleared");
  await page.clock.runFor(3000);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("the command field selects all of its text when it gains the focus", async () => {
  const page = await welcome(withAccess({ keyboards: 0, setup_command: "sudo tavik-setup --all", can_run_setup: true }));
  await page.waitForSelector("details.disclosure");
  await page.click("details.disclosure summary");
  await page.focus("#setup-command");
  assert.deepEqual(
    await page.$eval("#setup-command", (f) => [f.readOnly, f.selectionStart, f.selectionEnd, f.value.length]),
    [true, 0, 22, 22],
  );
  await page.close();
});
