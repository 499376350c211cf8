// What the welcome flow shows, worked out from the state record and its few
// flags alone, so every rule can be checked without a page.

// The access poll's period: access granted outside the window (in the
// system's settings, from a terminal, by logging in again) shows up within it.
export const accessPollInterval = 3000;

export const accessNeeded = (state) => Boolean(state && state.permissions.supported && !state.permissions.ready);

const signedIn = (state) => typeof state.email === "string" && state.email !== "";

// The panel of the current step and the step's number: an access problem
// outranks a signed-in account.
export function panelChoice(state, accessStepShown) {
  const total = accessStepShown ? 3 : 2;
  if (accessNeeded(state)) {
    return { panel: state.permissions.accessibility === null ? "system-setup" : "permission", step: 1, total };
  }
  if (signedIn(state)) return { panel: "try", step: total, total };
  return { panel: "sign-in", step: total - 1, total };
}

// The footer button's text and class.
export function footerButton(state, tried) {
  const needed = accessNeeded(state);
  let label;
  if (needed) label = "Skip for now";
  else if (signedIn(state)) label = tried ? "Done" : "Try it later";
  else label = "Sign in later";
  return { label, style: !needed && tried ? "primary" : "quiet" };
}

// The try-it step's flags as the step appears with this status state, then
// moved on by each later one. Only a change counts: the same state seen again
// (a reload that found nothing new) moves nothing.
export const startFollowing = (status) => ({ previous: status, hasListened: status === "listening", attemptEnded: false });

export function followStatus(flags, status) {
  if (status === flags.previous) return flags;
  let { hasListened, attemptEnded } = flags;
  if (status === "listening") {
    hasListened = true;
    attemptEnded = false;
  } else if (status === "idle" && (flags.previous === "listening" || flags.previous === "transcribing")) {
    attemptEnded = true;
  }
  return { previous: status, hasListened, attemptEnded };
}

export const hasText = (text) => text.trim() !== "";

// The try-it step's status line, or null for an empty line.
export function tryStatusText(status, tried, nothingCameThrough, boxFocused) {
  if (status.state === "listening") return "Listening…";
  if (status.state === "transcribing") return "Transcribing…";
  if (status.state === "error") return status.message;
  if (!boxFocused) return "Click the box first, so your words land there.";
  if (tried) return "That’s it. Tavik types like this in any app.";
  if (nothingCameThrough) return "Nothing came through. Hold the key while you speak.";
  return null;
}

// The keyboard row of the system-setup panel.
export function keyboardRowTitle(key, keyboards) {
  if (keyboards === 0) return `Read the ${key} key`;
  return `Reading the ${key} key (${keyboards} ${keyboards === 1 ? "keyboard" : "keyboards"})`;
}
