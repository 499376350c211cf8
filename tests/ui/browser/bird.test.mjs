import assert from "node:assert/strict";
import { test } from "node:test";
import { pageOpener } from "./rig.mjs";

const openPage = pageOpener();

const indicator = (media) => openPage({ label: "indicator", viewport: { width: 480, height: 96 }, media });
// The beak's opening as its halves hold it: "" before the first step, and
// both halves alike (a pair when they differ). The span itself holds none.
const open = (page) =>
  page.$eval(".kivo", (span) => {
    const texts = [...span.querySelectorAll(".beak-upper, .beak-lower")].map((h) => h.style.getPropertyValue("--open"));
    const own = span.style.getPropertyValue("--open");
    return own !== "" ? `span: ${own}` : texts[0] === texts[1] ? texts[0] : texts.join(" | ");
  });
// The beak halves' turns on screen, in degrees.
const beak = (page) =>
  page.$$eval(".kivo .beak-upper, .kivo .beak-lower", (halves) =>
    halves.map((h) => {
      const m = new DOMMatrix(getComputedStyle(h).transform);
      return Math.round((Math.atan2(m.b, m.a) * 180) / Math.PI);
    }),
  );
const voiceListeners = (page) =>
  page.evaluate(() => window.__fake.listeners.filter((l) => l.event === "voice-level" && !l.dropped).length);

// Written on each half, the opening reaches no other element: a change of it
// restyles the half alone (WebKitGTK keeps memory for good at each change of
// a custom property that is inherited).
test("the opening is a number that is not inherited", async () => {
  const page = await indicator();
  await page.waitForSelector(".kivo", { state: "attached" });
  const seen = await page.$eval(".kivo", (span) => {
    span.style.setProperty("--open", "1");
    const half = getComputedStyle(span.querySelector(".beak-lower"));
    return { open: half.getPropertyValue("--open").trim(), turned: new DOMMatrix(half.transform).b !== 0 };
  });
  assert.deepEqual(seen, { open: "0", turned: false });
});

test("the beak follows the voice while listening and glides shut afterwards, through a change of pose", async () => {
  const page = await indicator();
  await page.waitForSelector(".kivo", { state: "attached" });
  assert.equal(await open(page), "", "no opening before the first step");
  assert.deepEqual(await beak(page), [0, 0]);

  await page.fire("status", { state: "listening" });
  await page.waitForFunction(() => window.__fake.listeners.some((l) => l.event === "voice-level"));
  await page.waitForFunction(() => {
    window.__fake.emit("voice-level", 1);
    return document.querySelector(".kivo .beak-lower").style.getPropertyValue("--open") === "1.000";
  }, null, { polling: 30 });
  assert.deepEqual(await beak(page), [-9, 26]);
  assert.equal(await open(page), "1.000", "on both halves, none on the span");

  // The new drawing comes at once with the same opening, then the beak shuts.
  const change = await page.evaluate(() => new Promise((done) => {
    const span = document.querySelector(".kivo");
    const halves = () => [...span.querySelectorAll(".beak-upper, .beak-lower")].map((h) => h.style.getPropertyValue("--open"));
    const before = halves();
    new MutationObserver(() => done({
      before,
      after: halves(),
      same: document.querySelector(".kivo") === span,
      head: span.querySelector("g.head").getAttribute("transform"),
    })).observe(span, { childList: true });
    window.__fake.emit("status", { state: "transcribing" });
  }));
  assert.deepEqual(change, { before: ["1.000", "1.000"], after: ["1.000", "1.000"], same: true, head: "rotate(-4 92 36)" });
  await page.waitForFunction(() => document.querySelector(".kivo .beak-lower").style.getPropertyValue("--open") === "0.000");
  assert.equal(await voiceListeners(page), 0);
  assert.deepEqual((await page.calls("plugin:event|unlisten")).map((c) => c.args.event), ["voice-level"]);
  await page.fire("voice-level", 1);
  await page.settled();
  assert.equal(await open(page), "0.000", "a level after the end moves nothing");
  assert.deepEqual(await page.violations(), []);
  await page.close();
});

test("a level that is not a number shuts the beak", async () => {
  const page = await indicator();
  await page.fire("status", { state: "listening" });
  await page.waitForFunction(() => window.__fake.listeners.some((l) => l.event === "voice-level"));
  await page.fire("voice-level", 0.5);
  await page.waitForFunction(() => document.querySelector(".kivo .beak-lower").style.getPropertyValue("--open") === "0.660");
  await page.fire("voice-level", null);
  await page.waitForFunction(() => document.querySelector(".kivo .beak-lower").style.getPropertyValue("--open") === "0.000");
  await page.close();
});

test("with reduced motion the bird does not listen to the voice", async () => {
  const page = await indicator({ reducedMotion: "reduce" });
  await page.fire("status", { state: "listening" });
  await page.waitForSelector('.kivo g.head[transform="rotate(-20 92 36)"]', { state: "attached" });
  await page.settled();
  assert.deepEqual((await page.calls("plugin:event|listen")).map((c) => c.args.event), ["status"]);
  assert.equal(await open(page), "");
  await page.close();
});

test("each pose's markup has its parts in drawing order, placed and turned as drawn", async () => {
  const { birdPoses } = await import("../../../ui/src/bird-poses.js");
  const page = await indicator();
  const shapes = await page.evaluate((poses) => {
    const out = {};
    for (const [name, markup] of Object.entries(poses)) {
      const span = document.createElement("span");
      span.className = "kivo";
      span.innerHTML = markup;
      out[name] = [...span.children].map((svg) => {
        const place = svg.firstElementChild;
        const bird = place.querySelector(":scope > g.bird");
        const head = bird.querySelector(":scope > g.head");
        const kind = (el) => [el.tagName, el.getAttribute("class"), el.getAttribute("fill")].filter(Boolean).join(" ");
        return {
          svg: [svg.namespaceURI, svg.getAttribute("class"), svg.getAttribute("width"), svg.getAttribute("viewBox")],
          place: place.getAttribute("transform"),
          mask: place.querySelector("mask")?.id ?? null,
          birdMask: bird.getAttribute("mask"),
          parts: [...bird.children].map(kind),
          head: [head.getAttribute("transform"), ...[...head.children].map(kind)],
          eyeRadius: head.querySelector(".eye")?.getAttribute("r") ?? null,
          beak: [...head.querySelector(".beak").children].map((h) => `${kind(h)} ${h.getAttribute("transform")}`),
        };
      });
    }
    return out;
  }, birdPoses);
  const SVG = "http://www.w3.org/2000/svg";
  const small = (turn, head, eyeRadius) => [{
    svg: [SVG, null, "40", "0 0 40 40"], place: "translate(-1.42 1.78) scale(0.32)", mask: null, birdMask: null,
    parts: ["path tail #FF7A2F", "path body #FF7A2F", "g head"], head: [`rotate(${turn} 92 36)`, ...head, "g beak"], eyeRadius,
    beak: ["path beak-upper #5CBDF0 rotate(0.00)", "path beak-lower #5CBDF0 rotate(0.00)"],
  }];
  const large = "translate(-2.05 3.03) scale(0.51)";
  assert.deepEqual(shapes, {
    listening: small(-20, ["circle eye #17120D"], "3.8"),
    transcribing: small(-4, ["circle eye #17120D"], "3.8"),
    error: small(16, ["path crest #FF7A2F", "circle eye #17120D"], "4.75"),
    firstRun: [
      {
        svg: [SVG, "on-light", "64", "0 0 64 64"], place: large, mask: null, birdMask: null,
        parts: ["path tail #17120D", "path body #F26A1B", "path hood #17120D", "path wing #17120D", "g head"],
        head: ["rotate(-20 92 36)", "g eye", "g beak"], eyeRadius: null,
        beak: ["path beak-upper #3FA9E6 rotate(0.00)", "path beak-lower #3FA9E6 rotate(0.00)"],
      },
      {
        svg: [SVG, "on-dark", "64", "0 0 64 64"], place: large, mask: "eye17", birdMask: "url(#eye17)",
        parts: ["path tail #FF7A2F", "path body #FF7A2F", "g head"], head: ["rotate(-20 92 36)", "g beak"], eyeRadius: null,
        beak: ["path beak-upper #5CBDF0 rotate(0.00)", "path beak-lower #5CBDF0 rotate(0.00)"],
      },
    ],
  });
  await page.close();
});

test("the rise time comes from the style sheet's declaration at each step", async () => {
  const page = await indicator();
  await page.fire("status", { state: "listening" });
  await page.waitForFunction(() => window.__fake.listeners.some((l) => l.event === "voice-level"));
  await page.evaluate(() => document.documentElement.style.setProperty("--beak-attack", "20s"));
  await page.fire("voice-level", 1);
  // Read once the frames have stepped 300 ms past the first opening.
  const slow = await page.evaluate(() => new Promise((done) => {
    const half = document.querySelector(".kivo .beak-lower");
    let from = null;
    const frame = (t) => {
      const now = Number(half.style.getPropertyValue("--open"));
      if (from === null && now > 0) from = t;
      if (from !== null && t - from >= 300) done(now);
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }));
  assert.ok(slow > 0 && slow < 0.5, `a 20 s rise is still low: ${slow}`);
  await page.evaluate(() => document.documentElement.style.removeProperty("--beak-attack"));
  await page.waitForFunction(() => document.querySelector(".kivo .beak-lower").style.getPropertyValue("--open") === "1.000");
  await page.close();
});
