// A plain settings view until its real one lands: it shows what the shared
// pieces do with a live state record.
import { useState } from "preact/hooks";
import { errorText, hotkeyLabel, saveSettings } from "../client.js";
import { useStateLoader } from "../state-loader.js";
import { Lockup } from "../components/lockup.jsx";
import { SelectField } from "../components/select-field.jsx";
import { SignInForm } from "../components/sign-in-form.jsx";

function WindowStandIn({ view, title, children }) {
  const { state, setState, loadError } = useStateLoader();
  if (!state) {
    return <main class="window">{loadError ? <p class="window-error">{loadError}</p> : null}</main>;
  }
  return (
    <main class="window" data-view={view}>
      <div class="window-body">
        <Lockup />
        <h1>{title}</h1>
        <div class="rows">
          {state.email ? (
            <div class="row">
              <span class="row-label">{state.email}</span>
            </div>
          ) : (
            <SignInForm onChange={setState} autoFocus={view === "onboarding"} />
          )}
        </div>
        {children?.(state, setState)}
      </div>
      <footer class="window-footer">
        <span>
          <kbd>{hotkeyLabel(state)}</kbd>
        </span>
        <span>{state.version}</span>
      </footer>
    </main>
  );
}

function KeyChoice({ state, setState }) {
  const [error, setError] = useState("");
  const choose = (hotkey) =>
    saveSettings(state.settings.backend_url, hotkey, state.settings.language).then(setState, (f) =>
      setError(errorText(f)),
    );
  return (
    <div class="rows">
      <div class="row">
        <label class="row-label" for="hotkey">
          {hotkeyLabel(state)}
        </label>
        <SelectField
          id="hotkey"
          value={state.settings.hotkey}
          options={state.hotkeys.map((h) => [h.id, h.label])}
          onChange={choose}
        />
      </div>
      <p class="form-error" role="status" hidden={!error}>
        {error}
      </p>
    </div>
  );
}

export const SettingsStandIn = () => (
  <WindowStandIn view="settings" title="Tavik Settings">
    {(state, setState) => <KeyChoice state={state} setState={setState} />}
  </WindowStandIn>
);
