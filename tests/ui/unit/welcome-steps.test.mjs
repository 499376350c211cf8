import assert from "node:assert/strict";
import { test } from "node:test";
import {
  accessNeeded,
  followStatus,
  footerButton,
  keyboardRowTitle,
  panelChoice,
  startFollowing,
  tryStatusText,
} from "../../../ui/src/welcome-steps.js";

const record = ({ supported = true, ready = true, accessibility = null, email = null } = {}) => ({
  email,
  permissions: { supported, ready, accessibility },
});

test("the panel, the step and the footer follow the record, the three-step flag and tried", () => {
  const cases = [
    // what, record, accessStepShown, tried → panel, step, total, label, style
    ["access missing, setup system", record({ ready: false }), true, false, "system-setup", 1, 3, "Skip for now", "quiet"],
    ["access missing, permission system", record({ ready: false, accessibility: false }), true, false, "permission", 1, 3, "Skip for now", "quiet"],
    ["access outranks an account", record({ ready: false, accessibility: true, email: "a@b.c" }), true, true, "permission", 1, 3, "Skip for now", "quiet"],
    ["signed out, never needed access", record(), false, false, "sign-in", 1, 2, "Sign in later", "quiet"],
    ["signed out after the access step", record(), true, false, "sign-in", 2, 3, "Sign in later", "quiet"],
    ["signed in, not tried", record({ email: "a@b.c" }), false, false, "try", 2, 2, "Try it later", "quiet"],
    ["signed in, tried", record({ email: "a@b.c" }), true, true, "try", 3, 3, "Done", "primary"],
    ["an empty e-mail is no account", record({ email: "" }), false, false, "sign-in", 1, 2, "Sign in later", "quiet"],
    // The style looks at tried alone, not at the account.
    ["tried kept after a sign-out", record(), false, true, "sign-in", 1, 2, "Sign in later", "primary"],
    ["unsupported: nothing to set up", record({ supported: false, ready: false }), false, false, "sign-in", 1, 2, "Sign in later", "quiet"],
  ];
  for (const [what, state, shown, tried, panel, step, total, label, style] of cases) {
    assert.deepEqual(panelChoice(state, shown), { panel, step, total }, what);
    assert.deepEqual(footerButton(state, tried), { label, style }, what);
  }
  assert.equal(accessNeeded(undefined), false, "no record, no access step");
});

test("the try-it flags: listening starts an attempt, idle after listening or transcribing ends it", () => {
  const walk = (first, ...rest) => rest.reduce(followStatus, startFollowing(first));
  const cases = [
    ["shown idle", ["idle"], false, false],
    ["shown while listening", ["listening"], true, false],
    ["a full attempt", ["idle", "listening", "transcribing", "idle"], true, true],
    ["a recording that never reached transcription", ["idle", "listening", "idle"], true, true],
    ["a new attempt clears the end", ["idle", "listening", "idle", "listening"], true, false],
    ["an error sets nothing, idle after it ends nothing", ["idle", "error", "idle"], false, false],
    ["idle after an error that followed listening", ["idle", "listening", "error", "idle"], true, false],
    ["shown transcribing, then idle", ["transcribing", "idle"], false, true],
    ["the same state again moves nothing", ["idle", "listening", "listening", "listening"], true, false],
  ];
  for (const [what, states, hasListened, attemptEnded] of cases) {
    const f = walk(...states);
    assert.deepEqual([f.hasListened, f.attemptEnded, f.previous], [hasListened, attemptEnded, states.at(-1)], what);
  }
});

test("tryStatusText: the engine's state first, then focus, then how the attempt went", () => {
  const idle = { state: "idle" };
  const cases = [
    [{ state: "listening" }, false, false, false, "Listening…"],
    [{ state: "transcribing" }, true, true, false, "Transcribing…"],
    [{ state: "error", message: "Can't reach the Tavik server." }, true, false, false, "Can't reach the Tavik server."],
    [idle, true, false, false, "Click the box first, so your words land there."],
    [idle, true, false, true, "That’s it. Tavik types like this in any app."],
    [idle, false, true, true, "Nothing came through. Hold the key while you speak."],
    [idle, false, false, true, null],
  ];
  for (const [status, tried, nothing, focused, expected] of cases) {
    assert.equal(tryStatusText(status, tried, nothing, focused), expected, JSON.stringify([status, tried, nothing, focused]));
  }
});

test("the keyboard row names the count of keyboards, or asks for the key", () => {
  assert.equal(keyboardRowTitle("Right Ctrl", 1), "Reading the Right Ctrl key (1 keyboard)");
  assert.equal(keyboardRowTitle("Right Ctrl", 2), "Reading the Right Ctrl key (2 keyboards)");
  assert.equal(keyboardRowTitle("Right Ctrl", 0), "Read the Right Ctrl key");
});
