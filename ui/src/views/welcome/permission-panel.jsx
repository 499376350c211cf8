// The access step where the system has separate accessibility, input
// monitoring and microphone permissions.
import { useState } from "preact/hooks";
import { errorText, hotkeyLabel, openPermissionSettings, requestPermission } from "../../client.js";
import { AccessRow, PanelMessage } from "./access-row.jsx";
import { IntroSentence } from "./intro-sentence.jsx";

const MICROPHONE_DETAIL = {
  undetermined: "So Tavik can hear you while you hold the key.",
  denied: "Turned off for Tavik. Turn it on in System Settings.",
  restricted: "A policy on this Mac blocks the microphone. Ask whoever manages it to allow Tavik.",
};

export function PermissionPanel({ state, replace }) {
  // One flag for every request button: one request at a time. The buttons
  // that open the system's settings are not held by it.
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(undefined);
  const key = hotkeyLabel(state);
  const p = state.permissions;

  const request = async (name) => {
    setBusy(true);
    setError(undefined);
    try {
      replace(await requestPermission(name));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const openSettings = async (name) => {
    setError(undefined);
    try {
      await openPermissionSettings(name);
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  const requestButton = (name, text = "Allow") => (
    <button type="button" class="primary" disabled={busy} onClick={() => request(name)}>
      {text}
    </button>
  );
  const settingsLink = (name) => (
    <button type="button" class="link" onClick={() => openSettings(name)}>
      Open System Settings
    </button>
  );

  let micAction = null;
  if (p.microphone === "undetermined") micAction = requestButton("microphone", busy ? "Waiting for your answer…" : "Allow");
  else if (p.microphone === "denied") {
    micAction = (
      <button type="button" class="primary" onClick={() => openSettings("microphone")}>
        Open System Settings
      </button>
    );
  }
  const micDetail = MICROPHONE_DETAIL[p.microphone];

  return (
    <section aria-labelledby="step-heading">
      <h1 id="step-heading">Welcome to Tavik</h1>
      <p class="lead">
        <IntroSentence state={state} /> macOS asks you to allow that first.
      </p>
      <ul class="access">
        <AccessRow
          ok={p.accessibility === true}
          title="Accessibility"
          action={p.accessibility === false ? requestButton("accessibility") : null}
          detail={
            p.accessibility === false ? (
              <p>
                Notices when you hold {key} and types for you. Turn Tavik on in the list that opens.{" "}
                {settingsLink("accessibility")}
              </p>
            ) : null
          }
        />
        {p.accessibility === true && p.keyboards === 0 ? (
          <AccessRow
            ok={false}
            title="Input Monitoring"
            action={requestButton("input_monitoring")}
            detail={
              <p>
                macOS also wants this before Tavik can notice {key}. {settingsLink("input_monitoring")}
              </p>
            }
          />
        ) : null}
        <AccessRow
          ok={p.microphone === "granted"}
          title="Microphone"
          action={micAction}
          detail={micDetail ? <p>{micDetail}</p> : null}
        />
      </ul>
      <PanelMessage text={error} />
    </section>
  );
}
