// What the settings window works out from a state record: the problems it
// names, and the choices its two drop-downs offer.

export const savedDisplayMs = 2000;

// Automatic detection first, then the six most asked-for languages, then the
// rest by English name.
export const languageOptions = Object.freeze([
  ["", "Detect automatically"],
  ["en", "English"],
  ["ur", "Urdu"],
  ["hi", "Hindi"],
  ["ar", "Arabic"],
  ["bn", "Bengali"],
  ["zh", "Chinese"],
  ["nl", "Dutch"],
  ["fr", "French"],
  ["de", "German"],
  ["id", "Indonesian"],
  ["it", "Italian"],
  ["ja", "Japanese"],
  ["ko", "Korean"],
  ["pl", "Polish"],
  ["pt", "Portuguese"],
  ["ru", "Russian"],
  ["es", "Spanish"],
  ["sv", "Swedish"],
  ["tr", "Turkish"],
  ["uk", "Ukrainian"],
]);

// Systems with an accessibility permission grant reading and typing together,
// so they get one sentence for both.
export function permissionProblems(permissions, keyLabel) {
  const problems = [];
  if (permissions.accessibility == null) {
    if (permissions.keyboards === 0) problems.push(`Tavik can’t read the ${keyLabel} key yet.`);
    if (permissions.can_type === false) problems.push("Tavik can’t type into other apps yet.");
  } else if (!(permissions.keyboards !== 0 && permissions.can_type === true)) {
    problems.push(`Tavik can’t read the ${keyLabel} key or type into other apps yet.`);
  }
  if (permissions.microphone !== "granted") problems.push("Tavik can’t use the microphone yet.");
  return problems;
}

// A stored value outside the offered list is still shown, as itself: the
// select must never claim a value the settings do not hold.
function withStored(options, stored, label) {
  return options.some(([value]) => value === stored) ? options : [...options, [stored, label]];
}

export const hotkeyOptions = (state, keyLabel) =>
  withStored(state.hotkeys.map((h) => [h.id, h.label]), state.settings.hotkey, keyLabel);

export const languageChoices = (state) => withStored(languageOptions, state.settings.language, state.settings.language);

// The footer's last save result. "Saved" clears itself after savedDisplayMs;
// any newer message cancels that, and once disposed (the view has gone)
// nothing is scheduled or reported any more, even for a save that answers
// late.
export function createFooterMessage({ onChange, schedule = setTimeout, cancel = clearTimeout }) {
  let timer = null;
  let disposed = false;
  const stopTimer = () => {
    if (timer !== null) cancel(timer);
    timer = null;
  };
  return {
    set(message) {
      if (disposed) return;
      stopTimer();
      onChange(message);
      if (message?.ok) {
        timer = schedule(() => {
          timer = null;
          onChange(undefined);
        }, savedDisplayMs);
      }
    },
    dispose() {
      disposed = true;
      stopTimer();
    },
  };
}
