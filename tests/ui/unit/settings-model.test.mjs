import assert from "node:assert/strict";
import { test } from "node:test";
import {
  createFooterMessage,
  hotkeyOptions,
  languageChoices,
  languageOptions,
  permissionProblems,
  savedDisplayMs,
} from "../../../ui/src/views/settings-model.js";

const READY = { keyboards: 1, can_type: true, accessibility: null, microphone: "granted" };
const KEY = "Tavik can’t read the F9 key yet.";
const TYPE = "Tavik can’t type into other apps yet.";
const BOTH = "Tavik can’t read the F9 key or type into other apps yet.";
const MIC = "Tavik can’t use the microphone yet.";

test("permissionProblems names what keeps push-to-talk from working, in order", () => {
  const cases = [
    ["all in place", {}, []],
    ["no keyboard", { keyboards: 0 }, [KEY]],
    ["no typing", { can_type: false }, [TYPE]],
    ["neither, and no microphone", { keyboards: 0, can_type: false, microphone: "denied" }, [KEY, TYPE, MIC]],
    ["a microphone still to ask for", { microphone: "undetermined" }, [MIC]],
    ["a restricted microphone", { microphone: "restricted" }, [MIC]],
    // With an accessibility permission, its own value is not what counts.
    ["accessibility refused but reading and typing work", { accessibility: false, keyboards: 2 }, []],
    ["accessibility granted, no keyboard", { accessibility: true, keyboards: 0 }, [BOTH]],
    ["accessibility, no typing, no microphone", { accessibility: false, can_type: false, microphone: "denied" }, [BOTH, MIC]],
  ];
  for (const [what, change, expected] of cases) {
    assert.deepEqual(permissionProblems({ ...READY, ...change }, "F9"), expected, what);
  }
});

test("the language list: automatic detection first, then the 20 languages", () => {
  assert.deepEqual(languageOptions.map(([code]) => code).join(" "), " en ur hi ar bn zh nl fr de id it ja ko pl pt ru es sv tr uk");
  assert.deepEqual(languageOptions.map(([, name]) => name), [
    "Detect automatically", "English", "Urdu", "Hindi", "Arabic", "Bengali", "Chinese", "Dutch", "French", "German",
    "Indonesian", "Italian", "Japanese", "Korean", "Polish", "Portuguese", "Russian", "Spanish", "Swedish", "Turkish",
    "Ukrainian",
  ]);
});

test("a stored value outside the offered choices is appended as itself", () => {
  const hotkeys = [{ id: "KEY_RIGHTCTRL", label: "Right Ctrl" }, { id: "KEY_F9", label: "F9" }];
  const state = (hotkey, language) => ({ settings: { hotkey, language }, hotkeys });
  assert.deepEqual(hotkeyOptions(state("KEY_F9", ""), "F9"), [["KEY_RIGHTCTRL", "Right Ctrl"], ["KEY_F9", "F9"]]);
  assert.deepEqual(hotkeyOptions(state("KEY_F5", ""), "F5").at(-1), ["KEY_F5", "F5"]);
  assert.equal(hotkeyOptions(state("KEY_F5", ""), "F5").length, 3);
  assert.deepEqual(languageChoices(state("KEY_F9", "")), languageOptions);
  assert.deepEqual(languageChoices(state("KEY_F9", "de")), languageOptions);
  const odd = languageChoices(state("KEY_F9", "xx"));
  assert.deepEqual([odd.length, odd.at(-1)], [22, ["xx", "xx"]]);
  // Codes compare exactly: an upper-case code is not "en".
  assert.deepEqual(languageChoices(state("KEY_F9", "EN")).at(-1), ["EN", "EN"]);
});

// A footer on the fake clock, with the messages it reports.
function footerOnClock(t) {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const shown = [];
  const footer = createFooterMessage({ onChange: (m) => shown.push(m?.text ?? null) });
  return { footer, shown };
}

test("Saved clears itself after 2000 ms; a newer message cancels that; a failure stays", (t) => {
  const { footer, shown } = footerOnClock(t);
  assert.equal(savedDisplayMs, 2000);
  footer.set({ ok: true, text: "Saved" });
  t.mock.timers.tick(1999);
  assert.deepEqual(shown, ["Saved"]);
  t.mock.timers.tick(1);
  assert.deepEqual(shown, ["Saved", null]);

  // A second save 1500 ms after the first: cleared when it starts, and
  // 2000 ms after its own success, not the first one's.
  shown.length = 0;
  footer.set({ ok: true, text: "Saved" });
  t.mock.timers.tick(1500);
  footer.set(undefined);
  footer.set({ ok: true, text: "Saved" });
  t.mock.timers.tick(1999);
  assert.deepEqual(shown, ["Saved", null, "Saved"]);
  t.mock.timers.tick(1);
  assert.deepEqual(shown, ["Saved", null, "Saved", null]);

  shown.length = 0;
  footer.set({ ok: true, text: "Saved" });
  footer.set({ ok: false, text: "Could not save settings: disk full" });
  t.mock.timers.tick(60_000);
  assert.deepEqual(shown, ["Saved", "Could not save settings: disk full"]);
});

test("once the view has gone nothing fires, not even for a save that answers late", (t) => {
  const { footer, shown } = footerOnClock(t);
  footer.set({ ok: true, text: "Saved" });
  footer.dispose();
  footer.set({ ok: true, text: "Saved" });
  footer.set({ ok: false, text: "late failure" });
  t.mock.timers.tick(10_000);
  assert.deepEqual(shown, ["Saved"]);
});
