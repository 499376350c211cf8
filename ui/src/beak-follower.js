// Smooths "voice-level" into the bird's beak: once per display frame the shown
// level moves towards the latest level with a rise or fall time constant read
// from the style sheet, and the beak's halves get the shaped value as --open.
import { useEffect, useLayoutEffect, useMemo, useRef } from "preact/hooks";
import { VOICE_LEVEL, listenWhile } from "./client.js";

export const ATTACK = "--beak-attack";
export const RELEASE = "--beak-release";
const DEFAULTS = { [ATTACK]: 60, [RELEASE]: 180 };
const SNAP = 0.002;
const BEAK_HALVES = ".beak-upper, .beak-lower";

// A CSS time in milliseconds ("60ms" → 60, ".18s" → 180); NaN for anything else.
export function parseCssTime(text) {
  const value = String(text).trimStart();
  const number = parseFloat(value);
  if (/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?ms/i.test(value)) return number;
  if (/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?s/i.test(value)) return number * 1000;
  return NaN;
}

// Taken once; a computed style is live, so every read sees the current
// declaration. (Outside a page, as under node's test runner, there is none.)
const rootStyle = typeof document === "undefined" ? null : getComputedStyle(document.documentElement);

// The value of a custom property of the root, in milliseconds.
export const cssTime = (name) => parseCssTime(rootStyle.getPropertyValue(name));

const clampLevel = (v) => (typeof v === "number" && Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

// The follower without the page: `timeConstant(name)` reads a time constant,
// `write(text)` sets --open (false when there is no span to write to),
// `requestFrame(fn)` asks for a frame and `now()` reads the frame clock.
export function createFollower({ timeConstant, write, requestFrame, now }) {
  const f = { shown: 0, target: 0, frame: 0, last: 0, text: null };
  // A time constant that is not a positive number falls back to its default,
  // and a shown value that went astray restarts at the target: either would
  // otherwise keep the loop requesting frames forever.
  const tau = (name) => {
    const t = timeConstant(name);
    return Number.isFinite(t) && t > 0 ? t : DEFAULTS[name];
  };
  const shape = (level) => Math.pow(level, 0.6).toFixed(3);
  const step = (time) => {
    const t = tau(f.target > f.shown ? ATTACK : RELEASE);
    const dt = Math.max(0, time - f.last);
    f.shown += (f.target - f.shown) * (1 - Math.exp(-dt / t));
    if (!Number.isFinite(f.shown)) f.shown = f.target;
    f.last = time;
    if (Math.abs(f.target - f.shown) < SNAP) f.shown = f.target;
    f.text = shape(f.shown);
    write(f.text);
    if (f.shown === f.target) {
      f.frame = 0;
    } else {
      f.frame = requestFrame(step);
    }
  };
  // At rest, a level that opens the beak as far as it is drawn asks for no
  // frame: while the key is held in silence a level comes every 33 ms, and
  // each frame asked for costs the page a rendering update.
  f.setTarget = (level) => {
    f.target = clampLevel(level);
    if (f.frame !== 0) return;
    if (f.text !== null && shape(f.target) === f.text) {
      f.shown = f.target;
      return;
    }
    f.last = now();
    f.frame = requestFrame(step);
  };
  // Gives a new drawing the opening last written, before it is painted.
  f.rewrite = () => {
    if (f.text !== null) write(f.text);
  };
  return f;
}

// Sets --open on each half of the beak in the span, when there is a span.
// On the halves and not once on the span for both: the style sheet
// registers --open as a property that is not inherited (WebKitGTK keeps
// memory for good at each change of an inherited one). A value a half holds
// already is left alone: every touched style costs a redraw, and a settled
// or slow beak repeats its text.
export function writeOpen(span, text) {
  if (!span) return false;
  for (const half of span.querySelectorAll(BEAK_HALVES)) {
    if (half.style.getPropertyValue("--open") !== text) half.style.setProperty("--open", text);
  }
  return true;
}

const reducedMotion = () => window.matchMedia("(prefers-reduced-motion: reduce)").matches;

// Gives the ref that the view hands to BirdArt; follows "voice-level" while
// `active` holds.
export function useBeakFollower(active) {
  const birdRef = useRef(null);
  const follower = useMemo(
    () =>
      createFollower({
        timeConstant: cssTime,
        write: (text) => writeOpen(birdRef.current, text),
        requestFrame: (fn) => requestAnimationFrame(fn),
        now: () => performance.now(),
      }),
    [],
  );
  // A change of pose brings new halves: they open as far as the old ones.
  useLayoutEffect(() => follower.rewrite());
  useEffect(() => {
    if (!active || reducedMotion()) return undefined;
    const stop = listenWhile(VOICE_LEVEL, (e) => follower.setTarget(e.payload));
    return () => {
      stop();
      follower.setTarget(0);
    };
  }, [active, follower]);
  return birdRef;
}
