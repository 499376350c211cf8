// Runs the built page in headless Debian chromium under the page's real
// policy, with a fake of the shell's bridge: scripted command answers, events
// on demand, and a record of every call. No request leaves the test: the page
// is served from a made-up origin and everything else is refused.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

const root = resolve(fileURLToPath(import.meta.url), "../../../..");
export const ORIGIN = "http://tavik.test";

// The policy the program configures for its pages (src/lib), plus what
// serving adds: the script, by origin and by its hash.
const POLICY = "default-src 'self'; connect-src ipc: tavik://localhost; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".woff2": "application/font-woff" };

export function builtPage() {
  if (process.env.TAVIK_UI_DIST) return { dir: process.env.TAVIK_UI_DIST, done: () => {} };
  const work = mkdtempSync(join(tmpdir(), "tavik-ui-test-"));
  execFileSync("node", [join(root, "ui/build.mjs"), "--out", join(work, "dist")], { stdio: "ignore" });
  return { dir: join(work, "dist"), done: () => rmSync(work, { recursive: true, force: true }) };
}

export function servedPolicy(dir) {
  const html = readFileSync(join(dir, "index.html"), "utf8");
  const script = html.match(/src="\/(assets\/[^"]+\.js)"/)[1];
  const hash = createHash("sha256").update(readFileSync(join(dir, script))).digest("base64");
  return `${POLICY}; script-src 'self' 'sha256-${hash}'`;
}

export const STATE = Object.freeze({
  settings: { backend_url: "https://tavik.example", hotkey: "KEY_RIGHTCTRL", language: "", onboarded: true, autostart_set: true },
  email: null,
  hotkeys: [
    ["KEY_RIGHTCTRL", "Right Ctrl"], ["KEY_RIGHTALT", "Right Alt"], ["KEY_RIGHTMETA", "Right Super"],
    ["KEY_INSERT", "Insert"], ["KEY_PAUSE", "Pause"], ["KEY_SCROLLLOCK", "Scroll Lock"],
    ["KEY_F9", "F9"], ["KEY_F12", "F12"], ["KEY_F13", "F13"],
  ].map(([id, label]) => ({ id, label })),
  permissions: {
    supported: true, keyboards: 1, can_type: true, ready: true, setup_command: null, can_run_setup: false,
    accessibility: null, input_monitoring: null, microphone: "granted",
  },
  status: { state: "idle" },
  microphone_error: null,
  start_at_login: true,
  version: "0.1.0",
});

// In the page, before its script: the bridge as the shell injects it, and a
// record of policy violations.
function fakeBridge({ label, replies }) {
  const fake = { calls: [], replies, held: new Map(), listeners: [], violations: [], outlines: [], nextId: 1 };
  // Frames counted from fake.countFrames() on, so that a test can tell in
  // which frame something came.
  fake.frames = 0;
  fake.countFrames = () => {
    const count = () => {
      fake.frames++;
      requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
  };
  const callbacks = new Map();
  fake.liveCallbacks = () => callbacks.size;
  document.addEventListener("securitypolicyviolation", (e) =>
    fake.violations.push(`${e.violatedDirective} ${e.blockedURI}`),
  );
  fake.emit = (event, payload) => {
    for (const l of fake.listeners.filter((l) => l.event === event && !l.dropped)) {
      callbacks.get(l.handler)?.({ event, id: l.id, payload });
    }
  };
  // A held command answers when the test says: fake.answer(cmd, {ok} | {err}).
  fake.answer = (cmd, reply) => {
    const waiting = fake.held.get(cmd) ?? [];
    fake.held.delete(cmd);
    waiting.forEach((go) => go(reply));
  };
  const reply = (r) => ("err" in r ? Promise.reject(r.err) : Promise.resolve(r.ok));
  window.__fake = fake;
  window.__TAVIK__ = Object.freeze({
    metadata: { currentWindow: { label }, currentWebview: { windowLabel: label, label } },
    invoke(cmd, args) {
      fake.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (cmd === "plugin:event|listen") {
        const id = fake.nextId++;
        fake.listeners.push({ event: args.event, handler: args.handler, id, dropped: false });
        return Promise.resolve(id);
      }
      if (cmd === "plugin:event|unlisten") return Promise.resolve(null);
      const r = fake.replies[cmd];
      if (r === "hold") return new Promise((go) => fake.held.set(cmd, [...(fake.held.get(cmd) ?? []), go])).then(reply);
      return r ? reply(r) : Promise.reject(`Command ${cmd} not found`);
    },
    registerCallback(fn) {
      const id = fake.nextId++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    unregisterListener(event, eventId) {
      for (const l of fake.listeners) if (l.event === event && l.id === eventId) l.dropped = true;
    },
    reportOutline(box) {
      fake.outlines.push({ box: JSON.parse(JSON.stringify(box)), frame: fake.frames });
    },
  });
}

export async function launch() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--host-resolver-rules=MAP * ~NOTFOUND", "--no-proxy-server", "--disable-gpu"],
  });
}

// A fresh page of the window `label`; `replies` maps commands to {ok}, {err} or "hold".
// One browser and one built page for a test file, started before its tests
// and closed after them; gives openPage bound to both.
export function pageOpener() {
  const held = {};
  before(async () => {
    held.built = builtPage();
    held.browser = await launch();
  });
  after(async () => {
    await held.browser?.close();
    held.built?.done();
  });
  return (options) => openPage(held.browser, held.built.dir, options);
}

// With `clock`, the page's timers, frames and clocks are Playwright's fake
// clock, running on its own until the test pauses it; with `clock: "paused"`
// it stands still from the start and moves only by page.clock.runFor.
export async function openPage(browser, dir, { label = "settings", replies = {}, media = {}, viewport, clock = false } = {}) {
  const policy = servedPolicy(dir);
  const context = await browser.newContext({ viewport: viewport ?? { width: 460, height: 590 } });
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) return route.abort();
    const path = url.pathname === "/" ? "/index.html" : url.pathname;
    let file = join(dir, path);
    let body;
    try {
      body = readFileSync(file);
    } catch {
      file = join(dir, "index.html");
      body = readFileSync(file);
    }
    const headers = { "Content-Type": TYPES[extname(file)] };
    if (file.endsWith(".html")) headers["Content-Security-Policy"] = policy;
    return route.fulfill({ status: 200, headers, body });
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => m.type() === "error" && problems.push(`console: ${m.text()}`));
  await page.emulateMedia({ colorScheme: "light", reducedMotion: "no-preference", ...media });
  if (clock) await page.clock.install({ time: 0 });
  // Well ahead of the install, however slowly the machine gets there.
  if (clock === "paused") await page.clock.pauseAt(100000);
  await page.addInitScript(fakeBridge, { label, replies: { get_state: { ok: STATE }, ...replies } });
  await page.goto(`${ORIGIN}/index.html`);
  page.problems = problems;
  page.calls = (cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => !c || x.cmd === c), cmd);
  page.fire = (event, payload) => page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
  page.answer = (cmd, reply) => page.evaluate(([c, r]) => window.__fake.answer(c, r), [cmd, reply]);
  page.setReply = (cmd, reply) => page.evaluate(([c, r]) => (window.__fake.replies[c] = r), [cmd, reply]);
  page.violations = () => page.evaluate(() => window.__fake.violations);
  // What the page does with an event or an answer ends in promise callbacks,
  // all run before the next evaluation; its effects run in a task after the
  // next frame. This waits for that task: then a check that something did not
  // happen has given it every chance to.
  page.settled = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
  // Resolves once every animation the page has now (style as it stands) has
  // started and the frame after that start has run, in which Chromium sends
  // the animations' start events: then a count of entrances is complete.
  page.animationsStarted = () =>
    page.evaluate(async () => {
      await Promise.all(document.getAnimations().map((a) => a.ready));
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    });
  page.close = ((close) => async () => {
    await close();
    await context.close();
  })(page.close.bind(page));
  return page;
}

// Folder for screenshots to look at, when the caller asks for them.
export const shotsDir = process.env.TAVIK_UI_SHOTS || null;
