// The page's client of the back end: the eleven commands, the three events and
// the two texts every view shows. Everything goes through the bridge that the
// shell injects before the script runs; nothing here touches the network.

export const STATE_CHANGED = "state-changed";
export const STATUS = "status";
export const VOICE_LEVEL = "voice-level";

const bridge = () => window.__TAVIK__;
const invoke = (command, args = {}) => bridge().invoke(command, args);

// The label of the web view that loaded this page, read synchronously.
export const windowLabel = () => bridge().metadata.currentWebview.label;

// Resolves to the operation that ends the subscription; rejects when the
// shell refuses to listen.
// Each subscription's callback leaves the bridge with it (or with a refused
// listen): the bridge would otherwise keep one per subscription for the
// page's life, one per dictation in the indicator.
export async function subscribe(event, callback) {
  const handler = bridge().registerCallback(callback);
  let eventId;
  try {
    eventId = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
  } catch (failure) {
    bridge().unregisterCallback(handler);
    throw failure;
  }
  return async () => {
    bridge().unregisterListener(event, eventId);
    bridge().unregisterCallback(handler);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}

// Listens until the returned stop is called. A subscription that completes
// only after the stop is ended at once, and no event reaches the callback
// after the stop: otherwise a component that comes and goes quickly would
// leave listeners behind.
export function listenWhile(event, callback) {
  let stopped = false;
  let unsubscribe = null;
  const end = (op) => op().catch(() => {});
  subscribe(event, (e) => {
    if (!stopped) callback(e);
  }).then(
    (op) => (stopped ? end(op) : (unsubscribe = op)),
    () => {},  // no listener: the view simply lacks this trigger
  );
  return () => {
    stopped = true;
    if (unsubscribe) end(unsubscribe);
    unsubscribe = null;
  };
}

// What the page draws opaque, for a transparent window (nothing elsewhere).
export const reportOutline = (box) => bridge().reportOutline?.(box);

export const getState = () => invoke("get_state");
export const saveSettings = (backendUrl, hotkey, language) => invoke("save_settings", { backendUrl, hotkey, language });
export const signIn = (email, password) => invoke("sign_in", { email, password });
export const signOut = () => invoke("sign_out");
export const runPermissionSetup = () => invoke("run_permission_setup");
export const requestPermission = (permission) => invoke("request_permission", { permission });
export const openPermissionSettings = (permission) => invoke("open_permission_settings", { permission });
export const finishOnboarding = () => invoke("finish_onboarding");
export const openOnboarding = () => invoke("open_onboarding");
export const openSignup = () => invoke("open_signup");
export const setStartAtLogin = (enabled) => invoke("set_start_at_login", { enabled });

// The back end rejects with its user text; a failure of the page's own is an
// Error; anything else has nothing fit to show.
export function errorText(failure) {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return "Something went wrong.";
}

export function hotkeyLabel(state) {
  const id = state.settings.hotkey;
  const option = state.hotkeys.find((h) => h.id === id);
  if (option && option.label != null) return option.label;
  return id.startsWith("KEY_") ? id.slice(4) : id;
}
