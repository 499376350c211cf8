// The welcome window: access (only while it is missing), sign-in, then a
// first dictation into a box of its own; a footer counts the steps and ends
// the welcome at any point.
import { useEffect, useRef, useState } from "preact/hooks";
import { errorText, finishOnboarding } from "../../client.js";
import { CircleAlert } from "../../components/icons.jsx";
import { Lockup } from "../../components/lockup.jsx";
import { useStateLoader } from "../../state-loader.js";
import { accessNeeded, accessPollInterval, footerButton, panelChoice } from "../../welcome-steps.js";
import { PermissionPanel } from "./permission-panel.jsx";
import { SignInStep } from "./sign-in-step.jsx";
import { SystemSetupPanel } from "./system-setup-panel.jsx";
import { TryItStep } from "./try-it-step.jsx";

export function WelcomeFlow() {
  const { state, setState, reload, loadError } = useStateLoader();
  const [finishing, setFinishing] = useState(false);
  const [finishError, setFinishError] = useState(undefined);
  const [tried, setTried] = useState(false);
  // Once the flow has had an access step it counts three steps for good; set
  // while drawing, so the first access step already reads "Step 1 of 3".
  const accessStepShown = useRef(false);
  const needed = accessNeeded(state);
  if (needed) accessStepShown.current = true;

  // Polled only while access is missing; a new record that still lacks it
  // leaves the running timer alone.
  useEffect(() => {
    if (!needed) return undefined;
    const timer = setInterval(() => void reload(), accessPollInterval);
    return () => clearInterval(timer);
  }, [needed]);

  if (!state) {
    return <main class="window">{loadError ? <p class="window-error">{loadError}</p> : null}</main>;
  }

  const { panel, step, total } = panelChoice(state, accessStepShown.current);
  const footer = footerButton(state, tried);
  const finish = async () => {
    setFinishing(true);
    try {
      await finishOnboarding();  // the back end closes the window
    } catch (failure) {
      setFinishError(errorText(failure));
      setFinishing(false);
    }
  };

  return (
    <main class="window onboarding">
      <div class="window-body">
        <header class="onboarding-head">
          <Lockup />
        </header>
        {panel === "system-setup" ? <SystemSetupPanel state={state} replace={setState} /> : null}
        {panel === "permission" ? <PermissionPanel state={state} replace={setState} /> : null}
        {panel === "try" ? <TryItStep state={state} onTried={setTried} /> : null}
        {panel === "sign-in" ? <SignInStep state={state} replace={setState} first={!accessStepShown.current} /> : null}
        {state.permissions.supported ? null : <p class="lead">Push-to-talk isn’t available on this system yet.</p>}
        {finishError ? (
          <p class="form-error" role="alert">
            <CircleAlert />
            {finishError}
          </p>
        ) : null}
      </div>
      <footer class="window-footer">
        {/* A paragraph: WebKitGTK drops the text of a span that is a flex item
            from the accessibility tree. */}
        <p class="step-count">
          Step {step} of {total}
        </p>
        <button type="button" class={footer.style} disabled={finishing} onClick={finish}>
          {footer.label}
        </button>
      </footer>
    </main>
  );
}
