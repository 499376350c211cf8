// The indicator window: a pill with the bird and one status line, mirroring
// the engine's state. It only shows; the back end places, shows and hides the
// window.
import { useEffect, useRef, useState } from "preact/hooks";
import { STATUS, getState, listenWhile } from "../client.js";
import { useBeakFollower } from "../beak-follower.js";
import { useOutlineReport } from "../outline-report.js";
import { BirdArt } from "../components/bird-art.jsx";

const POSES = { idle: "listening", listening: "listening", transcribing: "transcribing", error: "error" };

export function IndicatorPill() {
  const [status, setStatus] = useState({ state: "idle" });
  // Once an event has told the state, the start-up answer is older news: a
  // late "idle" would otherwise empty the pill of a shown window mid-hold.
  const eventSeen = useRef(false);
  useEffect(() => {
    const stop = listenWhile(STATUS, (e) => {
      eventSeen.current = true;
      setStatus(e.payload);
    });
    getState().then(
      (record) => {
        if (!eventSeen.current) setStatus(record.status);
      },
      () => {},
    );
    return stop;
  }, []);
  // The level reaches the beak's custom property directly, never through a
  // render: it arrives every 33 ms while the key is held.
  const birdRef = useBeakFollower(status.state === "listening");
  const pillRef = useRef(null);
  useOutlineReport(pillRef, status);
  // The texts are paragraphs, not spans: WebKitGTK leaves the bare text of a
  // span that is a flex or grid item out of the accessibility tree, so the
  // live region would announce nothing. A hidden label's paragraph leaves
  // the tree too, so only the visible one is read.
  return (
    <div ref={pillRef} class="pill" data-state={status.state} role="status" aria-live="polite">
      <BirdArt pose={POSES[status.state] ?? "listening"} birdRef={birdRef} className="pill-bird" />
      {status.state === "error" ? (
        <p class="pill-error">{status.message}</p>
      ) : (
        <span class="pill-text">
          <p data-for="listening">Listening…</p>
          <p data-for="transcribing">Transcribing…</p>
        </span>
      )}
    </div>
  );
}
