// Plain views for the three windows until their real ones land: they show what
// the shared pieces do with a live state record.
import { useEffect, useState } from "preact/hooks";
import { STATUS, getState, hotkeyLabel, listenWhile } from "../client.js";
import { useBeakFollower } from "../beak-follower.js";
import { useStateLoader } from "../state-loader.js";
import { BirdArt } from "../components/bird-art.jsx";
import { Lockup } from "../components/lockup.jsx";
import { SignInForm } from "../components/sign-in-form.jsx";

const POSES = { listening: "listening", transcribing: "transcribing", error: "error" };

export function IndicatorStandIn() {
  const [status, setStatus] = useState({ state: "idle" });
  useEffect(() => {
    getState().then((s) => setStatus(s.status), () => {});
    return listenWhile(STATUS, (e) => setStatus(e.payload));
  }, []);
  const birdRef = useBeakFollower(status.state === "listening");
  return (
    <main class="standin" data-view="indicator" data-state={status.state}>
      <BirdArt pose={POSES[status.state] ?? "listening"} birdRef={birdRef} />
      <p>{status.state === "error" ? status.message : status.state}</p>
    </main>
  );
}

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

export const WelcomeStandIn = () => <WindowStandIn view="onboarding" title="Welcome to Tavik" />;
