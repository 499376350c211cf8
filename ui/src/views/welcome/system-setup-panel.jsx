// The access step where reading the keyboard and typing need a one-time
// privileged setup.
import { useState } from "preact/hooks";
import { errorText, hotkeyLabel, runPermissionSetup } from "../../client.js";
import { Disclosure } from "../../components/disclosure.jsx";
import { keyboardRowTitle } from "../../welcome-steps.js";
import { AccessRow, PanelMessage } from "./access-row.jsx";
import { IntroSentence } from "./intro-sentence.jsx";
import { SetupCommandBox } from "./setup-command-box.jsx";

export const NOT_PICKED_UP = "Access was granted, but this login hasn’t picked it up yet. Log out and back in.";

export function SystemSetupPanel({ state, replace }) {
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState(undefined);
  const p = state.permissions;
  const command = typeof p.setup_command === "string" && p.setup_command !== "" ? p.setup_command : null;

  const grant = async () => {
    setBusy(true);
    setMessage(undefined);
    try {
      const record = await runPermissionSetup();
      replace(record);
      if (!record.permissions.ready) setMessage(NOT_PICKED_UP);
    } catch (failure) {
      setMessage(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section aria-labelledby="step-heading">
      <h1 id="step-heading">Welcome to Tavik</h1>
      <p class="lead">
        <IntroSentence state={state} /> It needs your permission first, and your computer will ask for your password
        once.
      </p>
      <ul class="access">
        <AccessRow ok={p.keyboards > 0} title={keyboardRowTitle(hotkeyLabel(state), p.keyboards)} />
        <AccessRow ok={p.can_type === true} title="Type into other apps" />
      </ul>
      {p.can_run_setup ? (
        <button type="button" class="primary" disabled={busy} onClick={grant}>
          {busy ? "Waiting for your password…" : "Grant access"}
        </button>
      ) : null}
      {!p.can_run_setup && command === null ? (
        <p class="lead">Install Tavik from the .deb or .rpm package to set this up.</p>
      ) : null}
      <PanelMessage text={message} />
      {command !== null ? (
        <Advanced command={command} startOpen={!p.can_run_setup} />
      ) : null}
    </section>
  );
}

// Open at first when there is no button to press; afterwards the user opens
// and closes it.
function Advanced({ command, startOpen }) {
  const [open] = useState(startOpen);
  return (
    <Disclosure open={open}>
      <SetupCommandBox command={command} />
    </Disclosure>
  );
}
