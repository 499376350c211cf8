// The settings window: the key hint, what keeps push-to-talk from working,
// the account, the dictation choices, the server address and the result of
// the last save. Everything shown comes from the back end's latest record;
// every change is one command whose answered record replaces it.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { errorText, hotkeyLabel, openOnboarding, saveSettings, setStartAtLogin, signOut } from "../client.js";
import { useStateLoader } from "../state-loader.js";
import { CircleUser, Keyboard, Languages, Power, TriangleAlert } from "../components/icons.jsx";
import { Disclosure } from "../components/disclosure.jsx";
import { Lockup } from "../components/lockup.jsx";
import { SelectField } from "../components/select-field.jsx";
import { SignInForm } from "../components/sign-in-form.jsx";
import { createFooterMessage, hotkeyOptions, languageChoices, permissionProblems } from "./settings-model.js";
import "./settings.css";

function Notice({ action, role, children }) {
  return (
    <div class="notice" role={role}>
      <TriangleAlert />
      <div class="notice-text">{children}</div>
      {action}
    </div>
  );
}

function AccountSection({ state, onChange }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(undefined);

  const signOutNow = async () => {
    setBusy(true);
    setError(undefined);
    try {
      onChange(await signOut());
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section aria-labelledby="account-heading">
      <h2 id="account-heading">Account</h2>
      <div class="rows">
        {state.email ? (
          <>
            <div class="row">
              <CircleUser />
              <span class="row-label account-email" title={state.email}>
                {state.email}
              </span>
              <button type="button" disabled={busy} onClick={signOutNow}>
                Sign out
              </button>
            </div>
            {error !== undefined ? (
              <p class="form-error" role="alert">
                {error}
              </p>
            ) : null}
          </>
        ) : (
          <SignInForm onChange={onChange} />
        )}
      </div>
    </section>
  );
}

function PreferencesSection({ state, onChange, onMessage }) {
  const stored = state.settings;
  const keyLabel = hotkeyLabel(state);
  const [serverDraft, setServerDraft] = useState(stored.backend_url);
  const [busy, setBusy] = useState(false);
  // The busy flag as of this moment: a second choice may come before the
  // re-render that disables the controls.
  const inFlight = useRef(false);

  // A new stored address (saved here or elsewhere) replaces the draft; the
  // same address arriving again keeps what the user typed.
  useEffect(() => {
    setServerDraft(stored.backend_url);
  }, [stored.backend_url]);

  const runSave = async (call) => {
    if (inFlight.current) return;
    inFlight.current = true;
    setBusy(true);
    onMessage(undefined);
    try {
      onChange(await call());
      onMessage({ ok: true, text: "Saved" });
    } catch (failure) {
      onMessage({ ok: false, text: errorText(failure) });
    } finally {
      inFlight.current = false;
      setBusy(false);
    }
  };

  // All three values always travel: the changed one beside the stored two.
  const saveChange = (change) =>
    runSave(() =>
      saveSettings(change.backendUrl ?? stored.backend_url, change.hotkey ?? stored.hotkey, change.language ?? stored.language),
    );

  const serverUnchanged = serverDraft === stored.backend_url;
  const submitServer = (e) => {
    e.preventDefault();
    if (busy || serverUnchanged) return;
    saveChange({ backendUrl: serverDraft });
  };

  return (
    <>
      <section aria-labelledby="preferences-heading">
        <h2 id="preferences-heading">Dictation</h2>
        <div class="rows">
          <div class="row">
            <Keyboard />
            <label class="row-label" for="hotkey">
              Push-to-talk key
            </label>
            <SelectField
              id="hotkey"
              value={stored.hotkey}
              options={hotkeyOptions(state, keyLabel)}
              disabled={busy}
              onChange={(hotkey) => saveChange({ hotkey })}
            />
          </div>
          {stored.hotkey === "KEY_FN" ? (
            <p class="row-hint">
              In System Settings → Keyboard, set “Press 🌐 key to” to “Do Nothing”, or macOS will react to this key too.
            </p>
          ) : null}
          <div class="row">
            <Languages />
            <label class="row-label" for="language">
              Language you speak
            </label>
            <SelectField
              id="language"
              value={stored.language}
              options={languageChoices(state)}
              disabled={busy}
              onChange={(language) => saveChange({ language })}
            />
          </div>
          <div class="row">
            <Power />
            <label class="row-label" for="start-at-login">
              Start Tavik when you log in
            </label>
            <input
              id="start-at-login"
              class="switch"
              type="checkbox"
              role="switch"
              checked={state.start_at_login}
              disabled={busy}
              onChange={(e) => {
                const enabled = e.currentTarget.checked;
                // The switch shows what the back end reports, not the click.
                e.currentTarget.checked = state.start_at_login;
                runSave(() => setStartAtLogin(enabled));
              }}
            />
          </div>
        </div>
      </section>
      <Disclosure>
        <form class="rows" noValidate onSubmit={submitServer}>
          <div class="row row-field">
            <label for="backend-url">Server</label>
            <input
              id="backend-url"
              type="url"
              inputmode="url"
              spellcheck={false}
              required
              aria-describedby="backend-url-hint"
              value={serverDraft}
              onInput={(e) => setServerDraft(e.currentTarget.value)}
            />
            <button type="submit" disabled={busy || serverUnchanged}>
              Save
            </button>
          </div>
          <p class="row-hint" id="backend-url-hint">
            Changing the server signs you out.
          </p>
        </form>
      </Disclosure>
    </>
  );
}

function useFooterMessage() {
  const [message, setMessage] = useState(undefined);
  const footer = useMemo(() => createFooterMessage({ onChange: setMessage }), []);
  useEffect(() => () => footer.dispose(), [footer]);
  return [message, footer.set];
}

export function SettingsView() {
  const { state, setState, loadError } = useStateLoader();
  const [footerMessage, setFooterMessage] = useFooterMessage();

  if (!state) {
    return <main class="window">{loadError ? <p class="window-error">{loadError}</p> : null}</main>;
  }
  const keyLabel = hotkeyLabel(state);
  const permissions = state.permissions;
  const problems = permissions.supported ? permissionProblems(permissions, keyLabel) : [];

  return (
    <main class="window settings" data-view="settings">
      <div class="window-body">
        <header class="settings-head">
          <h1 class="visually-hidden">Tavik settings</h1>
          <Lockup />
          <p>
            Hold <kbd>{keyLabel}</kbd> to talk
          </p>
        </header>
        {typeof state.microphone_error === "string" && state.microphone_error !== "" ? (
          <Notice role="alert">
            <p>{state.microphone_error}</p>
          </Notice>
        ) : null}
        {problems.length ? (
          <Notice
            action={
              <button type="button" class="primary" onClick={() => openOnboarding().catch(() => {})}>
                Fix this
              </button>
            }
          >
            {problems.map((text) => (
              <p key={text}>{text}</p>
            ))}
          </Notice>
        ) : null}
        {permissions.supported ? null : (
          <Notice>
            <p>Push-to-talk isn’t available on this system yet.</p>
          </Notice>
        )}
        <AccountSection state={state} onChange={setState} />
        <PreferencesSection state={state} onChange={setState} onMessage={setFooterMessage} />
      </div>
      <footer class="window-footer">
        {/* A paragraph: WebKitGTK drops the text of a span that is a flex item
            from the accessibility tree. */}
        <p class="version">{`Version ${state.version}`}</p>
        <p role="status" class={footerMessage?.ok ? "footer-status" : "footer-status footer-error"}>
          {footerMessage?.text ?? ""}
        </p>
      </footer>
    </main>
  );
}
