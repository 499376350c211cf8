// Keeps a view supplied with the latest state record: loads it when the view
// appears, again on "state-changed", on "status" and whenever the window
// gains the focus, and takes the records that commands answer with.
import { useEffect, useMemo, useState } from "preact/hooks";
import { STATE_CHANGED, STATUS, errorText, getState, listenWhile } from "./client.js";

// Loads overlap. Each load is numbered, and an answer older than the last one
// shown is dropped: otherwise a slow answer from before a change (a late
// "idle") could replace the newer record. A record handed over by a command
// counts as newer than every load started before it.
export function createStateLoader({ load, onState, onError }) {
  let issued = 0;
  let shown = 0;
  return {
    reload() {
      const ticket = ++issued;
      return load().then(
        (state) => {
          if (ticket < shown) return;
          shown = ticket;
          onState(state);
        },
        (failure) => {
          if (ticket < shown) return;
          onError(errorText(failure));
        },
      );
    },
    replace(state) {
      shown = ++issued;
      onState(state);
    },
  };
}

export function useStateLoader() {
  const [view, setView] = useState({ state: undefined, loadError: undefined });
  const loader = useMemo(
    () =>
      createStateLoader({
        load: getState,
        onState: (state) => setView({ state, loadError: undefined }),
        onError: (loadError) => setView((v) => ({ ...v, loadError })),
      }),
    [],
  );
  useEffect(() => {
    const reload = () => void loader.reload();
    reload();
    const stops = [listenWhile(STATE_CHANGED, reload), listenWhile(STATUS, reload)];
    window.addEventListener("focus", reload);
    return () => {
      stops.forEach((stop) => stop());
      window.removeEventListener("focus", reload);
    };
  }, [loader]);
  return { state: view.state, loadError: view.loadError, setState: loader.replace, reload: loader.reload };
}
